// The "GPT Context" documents: a plain-text report and a JSON summary of a
// project, built whole before any file is touched.
#pragma once

#include <string>

#include "core/json/json.h"
#include "core/project/model.h"

namespace quorvane {

// The text context: lines joined by "\n", no line feed after the last one.
// Values are written unchanged (no quoting, no trimming). Throws
// std::runtime_error when a Button's "command" is a non-text value that does
// not count as absent (see event_value).
std::string gpt_text_context(const Project& project);

// The JSON context document, members in their fixed order; serialize it with
// dump_json. A Button's non-text command is written into "events" as it is.
JsonValue gpt_json_context(const Project& project);

// The event of one Button: its "command" when that is present and not
// absent-like, otherwise "on_" + name (or id when the name is empty).
// Absent-like: missing, "", null, false, 0, 0.0, [] and {}. The result is a
// string unless the command is some other non-text value, which is returned
// as it is.
JsonValue event_value(const GUIElement& button);

}  // namespace quorvane
