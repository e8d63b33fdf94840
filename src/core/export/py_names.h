// Python names: the identifier rule that makes element names, ids and
// commands into variables and handlers of the exported window class, and the
// names that class must not have replaced.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/project/model.h"

namespace quorvane {

// Identifier rule: the text made into a Python identifier, or "" when it is
// empty or white space only. Keywords get a trailing "_"; characters that the
// rule keeps but Python refuses in identifiers become "_".
std::string _safe_ident(std::string_view text);

// The element's lower-cased type, "_" and id through the identifier rule,
// with a trailing "_" when that would shadow something the window relies on.
std::string _default_varname(const GUIElement& e);

// Whether a name, as Python reads it (NFKC), would replace an attribute or
// method that the generated window class relies on: every attribute of a
// tk.Tk instance, root_frame, _t, _build_ui, and every __dunder__ name.
bool is_reserved_member(std::string_view ident);

// ident, with a trailing "_" when it is a reserved member.
std::string unreserved(std::string ident);

// The element's variable: its name through the identifier rule, or its
// default name when that is empty; never a reserved member.
std::string variable_name(const GUIElement& e);

// The element's handler: its "command" through the identifier rule, or "on_"
// and its variable name when that is empty. nullopt for a command that is not
// text (the template reports it, in element order).
std::optional<std::string> handler_name(const GUIElement& e, const std::string& var);

// The NFKC form, which is how Python reads an identifier.
std::string nfkc(std::string_view utf8);

}  // namespace quorvane
