// The Python export: a standalone Tk script that rebuilds the designed window,
// with the literal, identifier and font rules that write project values into it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/model.h"

namespace quorvane {

// The whole script text for project, with a window class named class_name.
// Reads the project only. Throws std::runtime_error when a present "font", or
// a Button's "command", is not text, and when a font's size word holds digit
// characters that are not decimal digits.
std::string export_python(const Project& project, const std::string& class_name = "App");

// Identifier rule: the text made into a Python identifier, or "" when it is
// empty or white space only. Keywords get a trailing "_"; characters that the
// rule keeps but Python refuses in identifiers become "_".
std::string _safe_ident(std::string_view text);

// The element's lower-cased type, "_" and id through the identifier rule,
// with a trailing "_" when that would shadow something the window relies on.
std::string _default_varname(const GUIElement& e);

// Font rule: the Python source of a font value, or "" for no font lines.
// Throws std::runtime_error for a size word of non-decimal digit characters.
std::string _parse_font(std::string_view text);

// The Python string literal that CPython's repr() gives for text. Invalid
// UTF-8 bytes read as U+FFFD.
std::string py_repr(std::string_view text);

// A JSON value as a Python literal of its kind: str by py_repr, int, float
// (NaN and the infinities as float('nan'), float('inf'), -float('inf')),
// True/False/None, list and dict. nullopt when arrays and objects nest deeper
// than MAX_LITERAL_DEPTH, which the Python parser could not read back.
constexpr int MAX_LITERAL_DEPTH = 100;
std::optional<std::string> py_literal(const JsonValue& value);

// Whether a name, as Python reads it (NFKC), would replace an attribute or
// method that the generated window class relies on: every attribute of a
// tk.Tk instance, root_frame, _t, _build_ui, and every __dunder__ name.
bool is_reserved_member(std::string_view ident);

}  // namespace quorvane
