// The name of each row of PROPERTIES, in row order: what a widget kind
// names when it says which properties it takes. Only the two files of rows
// (properties.cpp, widget_kinds.cpp) see the names, so a new property
// rebuilds those two and nothing else.
#pragma once

#include <cstddef>

#include "core/project/properties.h"

namespace quorvane {

// count_ stays last: it is the number of rows, so a new row needs no count.
enum class PropertyId : uint8_t { text, bg, fg, font, command, placeholder, count_ };
inline constexpr size_t PROPERTY_COUNT = static_cast<size_t>(PropertyId::count_);

}  // namespace quorvane
