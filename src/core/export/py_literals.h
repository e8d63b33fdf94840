// Python literals: how the export writes a project's values into source
// text — str by CPython's repr, the other JSON values as literals of their
// kind, fonts as tuples, and the escapes of the opening string and comments.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.h"

namespace quorvane {

// The Python string literal that CPython's repr() gives for text. Invalid
// UTF-8 bytes read as U+FFFD.
std::string py_repr(std::string_view text);

// A Python string literal of text between the given quote character (' or
// "), with repr's escapes: the quote and backslashes escaped, characters that
// are not printable as escapes.
std::string py_str_literal(std::string_view text, char quote);

// A JSON value as a Python literal of its kind: str by py_repr, int, float
// (NaN and the infinities as float('nan'), float('inf'), -float('inf')),
// True/False/None, list and dict. nullopt when arrays and objects nest deeper
// than MAX_LITERAL_DEPTH, which the Python parser could not read back.
constexpr int MAX_LITERAL_DEPTH = 100;
std::optional<std::string> py_literal(const JsonValue& value);

// Font rule: the Python source of a font value, or "" for no font lines.
// Throws std::runtime_error for a size word of non-decimal digit characters.
std::string _parse_font(std::string_view text);

// The body of a double-quoted string (the script's opening docstring) whose
// value is text: backslashes and quotes escaped, source-unsafe characters as
// escapes.
std::string docstring_escaped(std::string_view text);

// Appends text for a comment line: source-unsafe characters become spaces.
void append_comment_text(std::string& out, std::string_view text);

// Whether every byte is ASCII.
bool is_ascii(std::string_view s);

// text without the white space (str.strip's) at either end.
std::u32string strip32(std::u32string_view text);

}  // namespace quorvane
