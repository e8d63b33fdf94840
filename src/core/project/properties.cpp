// The rows of PROPERTIES, and the inspector's form made from them and the
// element's field rows. Only this file sees the rows as constants, so a
// change to one rebuilds this file alone.
#include "core/project/properties.h"

#include <algorithm>
#include <array>

#include "core/project/field_rows.h"
#include "core/project/model.h"
#include "core/project/property_ids.h"

namespace quorvane {

// The text a widget shows: a caption or the body of a text widget.
const PropertyKind TEXT_VALUE = {.name = "text", .live = LiveForm::Shown};
// An option set after the widget is made, when present and truthy.
const PropertyKind CONFIGURED_AFTER_VALUE = {.name = "configured_after", .live = LiveForm::Option};
// A font description, which must be text.
const PropertyKind FONT_VALUE = {.name = "font", .live = LiveForm::Option};
// The method a widget that has a command calls.
const PropertyKind HANDLER_VALUE = {.name = "handler"};

namespace {

// In the order the export writes them.
constexpr PropertySpec ROWS[] = {
    {.id = PropertyId::text,
     .key = "text",
     .tk_option = "-text",
     .py_keyword = "text",
     .kind = &TEXT_VALUE,
     .help = "Text displayed on the widget.",
     .affects = Affects::Relabel,
     .inspector = {.order = 10},
     .erase_when_empty = true},
    {.id = PropertyId::bg,
     .key = "bg",
     .tk_option = "-bg",
     .py_keyword = "bg",
     .kind = &CONFIGURED_AFTER_VALUE,
     .styled_by = "colours",
     .affects = Affects::Restyle,
     .inspector = {.order = 11},
     .erase_when_empty = true},
    {.id = PropertyId::fg,
     .key = "fg",
     .tk_option = "-fg",
     .py_keyword = "fg",
     .kind = &CONFIGURED_AFTER_VALUE,
     .styled_by = "colours",
     .affects = Affects::Restyle,
     .inspector = {.order = 12},
     .erase_when_empty = true},
    {.id = PropertyId::font,
     .key = "font",
     .tk_option = "-font",
     .py_keyword = "font",
     .kind = &FONT_VALUE,
     .styled_by = "font",
     .affects = Affects::Restyle,
     .inspector = {.order = 13},
     .erase_when_empty = true},
    {.id = PropertyId::command,
     .key = "command",
     .py_keyword = "command",
     .kind = &HANDLER_VALUE,
     .help = "Name of method called when the widget is activated.",
     .inspector = {.order = 5, .separator_after = true}},
    // Described by the help, not used by any widget.
    {.id = PropertyId::placeholder,
     .key = "placeholder",
     .kind = &TEXT_VALUE, .help = "Hint text shown when the field is empty."},
};


constexpr bool rows_in_id_order() {
  if (std::size(ROWS) != PROPERTY_COUNT) return false;
  for (size_t i = 0; i < std::size(ROWS); ++i)
    if (static_cast<size_t>(ROWS[i].id) != i) return false;
  return true;
}
static_assert(rows_in_id_order(), "each row stands at the place of its PropertyId");

constexpr size_t inspector_field_count() {
  size_t n = 0;
  for (const ElementFieldSpec& f : ELEMENT_FIELD_SPECS) n += f.inspector.order ? 1 : 0;
  for (const PropertySpec& p : ROWS) n += p.inspector.order ? 1 : 0;
  return n;
}

constexpr std::array<InspectorField, inspector_field_count()> INSPECTOR_ROWS = [] {
  std::array<InspectorField, inspector_field_count()> out{};
  size_t n = 0;
  for (const ElementFieldSpec& f : ELEMENT_FIELD_SPECS)
    if (f.inspector.order) out[n++] = {f.name, f.inspector};
  for (const PropertySpec& p : ROWS)
    if (p.inspector.order) out[n++] = {p.key, p.inspector};
  std::sort(out.begin(), out.end(),
            [](const InspectorField& a, const InspectorField& b) { return a.place.order < b.place.order; });
  return out;
}();

}  // namespace

// Constant, so that the tables other files make at start-up can read them.
constinit const std::span<const PropertySpec> PROPERTIES{ROWS};
constinit const std::span<const InspectorField> INSPECTOR_FIELD_SPECS{INSPECTOR_ROWS};

namespace {
constexpr std::array<const ElementFieldSpec*, PROPERTY_COUNT> FIELD_OF_ROW = [] {
  std::array<const ElementFieldSpec*, PROPERTY_COUNT> out{};
  for (size_t i = 0; i < out.size(); ++i)
    for (const ElementFieldSpec& f : ELEMENT_FIELD_SPECS)
      if (f.name == ROWS[i].key) out[i] = &f;
  return out;
}();
}  // namespace

constinit const std::span<const ElementFieldSpec* const> PROPERTY_FIELDS{FIELD_OF_ROW};

const PropertySpec* property(std::string_view key) {
  for (const PropertySpec& p : ROWS)
    if (p.key == key) return &p;
  return nullptr;
}

const PropertySpec& property_of_kind(const PropertyKind& kind) {
  for (const PropertySpec& p : ROWS)
    if (p.kind == &kind) return p;
  return ROWS[0];
}

}  // namespace quorvane
