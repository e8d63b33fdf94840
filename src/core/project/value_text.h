// Readable one-line text of a property value, for fields that show values a
// project file may bring as any JSON kind.
#pragma once

#include <string>

#include "core/json/json.h"

namespace quorvane {

// A string as it stands; null as ""; other kinds in compact JSON form
// (true, 12, 1.5, [1, "a"], {"k": 2}).
std::string value_text(const JsonValue& v);

// Compact one-line JSON of any value (strings quoted and escaped).
std::string compact_json(const JsonValue& v);

}  // namespace quorvane

namespace quorvane {

// A value as a message shows it: an array or an object by its kind, a scalar
// as JSON, shortened past 60 characters.
std::string describe_value(const JsonValue& v);

// Text as a JSON string for a message, shortened like describe_value.
std::string quoted_for_message(std::string_view s);

}  // namespace quorvane
