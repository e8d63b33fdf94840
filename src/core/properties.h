// The properties the program understands, as data: one row per property key
// decides the live widget's Tk option, the export's Python keyword, the kind
// of value it holds, what an edit of it changes, its inspector place and its
// help text. The generator, the design surface, the inspector and the
// export's checker all read these rows; a property key is spelled here only.
//
// The metadata types that field rows share (Affects, InspectorPlace,
// Choices) live here too, so that model.h's field rows and these property
// rows say the same things the same way.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quorvane {

// What an edit of a field or a property changes on the live widget.
enum class Affects : uint8_t {
  Nothing,  // the model only (names, tags, handlers)
  Place,    // the widget's place and size
  Relabel,  // the text it shows
  Restyle,  // its look: colours, font, state
};

// A field's row in the inspector's form; order 0: not in the form.
struct InspectorPlace {
  int order = 0;
  bool read_only = false;        // shown, never changed
  bool separator_after = false;  // a rule below it in the form
};

// The values a field or property allows; empty: any value of its kind.
struct Choices {
  std::array<std::string_view, 6> items{};
  constexpr size_t size() const {
    size_t n = 0;
    while (n < items.size() && !items[n].empty()) ++n;
    return n;
  }
  constexpr bool empty() const { return size() == 0; }
  constexpr bool allows(std::string_view v) const {
    if (empty()) return true;
    for (size_t i = 0; i < size(); ++i)
      if (items[i] == v) return true;
    return false;
  }
};

// How the live widget takes a property.
enum class LiveForm : uint8_t {
  None,    // not at all (a handler's name)
  Shown,   // as its kind shows text: a caption or the body of a text widget
  Option,  // its Tk option is set when the value is present and truthy
};

// Export site of one element, filled by the generator (generator.cpp).
struct ExportSite;

// A kind of property value: how the live widget and the export treat it.
// Each kind's export is written once, in generator.cpp.
struct PropertyKind {
  std::string_view name;  // "text", "colour", "font", "handler": as the export checker knows them
  LiveForm live = LiveForm::None;
  // Its keyword in the widget's constructor follows the kind's own options.
  bool argument_after_options = false;
  // Writes the constructor keyword (", text=...") of the property, if any.
  void (*argument)(ExportSite& site) = nullptr;
  // Writes the statements after the constructor (configure, insert), if any.
  void (*statements)(ExportSite& site) = nullptr;
};

extern const PropertyKind TEXT_VALUE;
extern const PropertyKind COLOUR_VALUE;
extern const PropertyKind FONT_VALUE;
extern const PropertyKind HANDLER_VALUE;

struct PropertySpec {
  std::string_view key{};         // in the element's props
  std::string_view tk_option{};   // the live widget's option; empty: not applied as an option
  std::string_view py_keyword{};  // the export's keyword; empty: not exported
  const PropertyKind* kind = nullptr;
  std::string_view help{};        // the inspector's field help
  Affects affects = Affects::Nothing;
  InspectorPlace inspector{};
  bool erase_when_empty = false;  // an empty inspector entry removes it
  Choices choices{};
};

// In the order the export writes them.
inline constexpr PropertySpec PROPERTIES[] = {
    {.key = "text",
     .tk_option = "-text",
     .py_keyword = "text",
     .kind = &TEXT_VALUE,
     .help = "Text displayed on the widget.",
     .affects = Affects::Relabel,
     .inspector = {.order = 10},
     .erase_when_empty = true},
    {.key = "bg",
     .tk_option = "-bg",
     .py_keyword = "bg",
     .kind = &COLOUR_VALUE,
     .affects = Affects::Restyle,
     .inspector = {.order = 11},
     .erase_when_empty = true},
    {.key = "fg",
     .tk_option = "-fg",
     .py_keyword = "fg",
     .kind = &COLOUR_VALUE,
     .affects = Affects::Restyle,
     .inspector = {.order = 12},
     .erase_when_empty = true},
    {.key = "font",
     .tk_option = "-font",
     .py_keyword = "font",
     .kind = &FONT_VALUE,
     .affects = Affects::Restyle,
     .inspector = {.order = 13},
     .erase_when_empty = true},
    {.key = "command",
     .py_keyword = "command",
     .kind = &HANDLER_VALUE,
     .help = "Name of method called when the widget is activated.",
     .inspector = {.order = 5, .separator_after = true}},
    // Described by the help, not used by any widget.
    {.key = "placeholder", .kind = &TEXT_VALUE, .help = "Hint text shown when the field is empty."},
};

// The row of a key, or null.
constexpr const PropertySpec* property(std::string_view key) {
  for (const PropertySpec& p : PROPERTIES)
    if (p.key == key) return &p;
  return nullptr;
}

// The first row of a kind of value: the text the widgets show, the handler
// that a command calls.
constexpr const PropertySpec& property_of_kind(const PropertyKind& kind) {
  for (const PropertySpec& p : PROPERTIES)
    if (p.kind == &kind) return p;
  return PROPERTIES[0];
}

}  // namespace quorvane
