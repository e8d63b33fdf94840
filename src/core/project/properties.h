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

#include <cstdint>
#include <initializer_list>
#include <span>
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

// The values a field or property allows; empty: any value of its kind. They
// are written once, in the row, as `one_of<"flat", "raised">`; the checks,
// the messages, the dialog's list and the field's help all read them there.
struct Choices {
  std::span<const std::string_view> items{};
  constexpr size_t size() const { return items.size(); }
  constexpr bool empty() const { return items.empty(); }
  constexpr auto begin() const { return items.begin(); }
  constexpr auto end() const { return items.end(); }
  constexpr bool allows(std::string_view v) const {
    if (empty()) return true;
    for (std::string_view item : items)
      if (item == v) return true;
    return false;
  }
};

// A string literal as a template argument, so that a row can name its
// allowed values in place and still hold them in static storage.
template <size_t N>
struct ChoiceLiteral {
  char text[N]{};
  constexpr ChoiceLiteral(const char (&s)[N]) {
    for (size_t i = 0; i < N; ++i) text[i] = s[i];
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

template <ChoiceLiteral... Values>
  requires(sizeof...(Values) > 0)
inline constexpr std::string_view CHOICE_VALUES[] = {Values.view()...};

// The allowed values of a row, any number of them.
template <ChoiceLiteral... Values>
  requires(sizeof...(Values) > 0)
inline constexpr Choices one_of{CHOICE_VALUES<Values...>};

// How the live widget takes a property.
enum class LiveForm : uint8_t {
  None,    // not at all (a handler's name)
  Shown,   // as its kind shows text: a caption or the body of a text widget
  Option,  // its Tk option is set when the value is present and truthy
};

// A kind of property value: how the live widget takes it. How the export
// writes each kind is the exporter's (core/export/generator.cpp), one row per
// kind.
struct PropertyKind {
  std::string_view name;  // "text", "configured_after", "font", "handler": as the export checker knows them
  LiveForm live = LiveForm::None;
};

// The kinds (properties.cpp).
extern const PropertyKind TEXT_VALUE;
extern const PropertyKind CONFIGURED_AFTER_VALUE;
extern const PropertyKind FONT_VALUE;
extern const PropertyKind HANDLER_VALUE;

// The name of a row of PROPERTIES. Its values are declared in
// property_ids.h, which only the files of rows include: everything else
// reaches a row by its key or its kind.
enum class PropertyId : uint8_t;

// A set of property rows.
class PropertySet {
 public:
  constexpr PropertySet() = default;
  constexpr PropertySet(std::initializer_list<PropertyId> ids) {
    for (PropertyId id : ids) bits_ |= bit(id);
  }
  constexpr bool has(PropertyId id) const { return (bits_ & bit(id)) != 0; }

 private:
  static constexpr uint32_t bit(PropertyId id) { return uint32_t{1} << static_cast<unsigned>(id); }
  uint32_t bits_ = 0;
};

struct PropertySpec {
  PropertyId id{};                // its own name; rows stand in the order of PropertyId
  std::string_view key{};         // in the element's props
  std::string_view tk_option{};   // the live widget's option; empty: not applied as an option
  std::string_view py_keyword{};  // the export's keyword; empty: not exported
  const PropertyKind* kind = nullptr;
  std::string_view help{};        // the inspector's field help
  // What sets it instead on a themed widget that does not take it: "its
  // style sets the <styled_by>"; empty: the kind just does not use it.
  std::string_view styled_by{};
  Affects affects = Affects::Nothing;
  InspectorPlace inspector{};
  bool erase_when_empty = false;  // an empty inspector entry removes it
  Choices choices{};
};

// The rows, in the order the export writes them (properties.cpp).
extern const std::span<const PropertySpec> PROPERTIES;

// The row of a name.
inline const PropertySpec& property(PropertyId id) { return PROPERTIES[static_cast<size_t>(id)]; }

// The row of a key, or null.
const PropertySpec* property(std::string_view key);

// The first row of a kind of value: the text the widgets show, the handler
// that a command calls.
const PropertySpec& property_of_kind(const PropertyKind& kind);

}  // namespace quorvane
