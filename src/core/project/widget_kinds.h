// Widget kinds as data: one row per kind decides everything that differs
// between kinds — the palette's label, the size and properties a placed
// element starts with, the live widget the design surface makes for it, the
// line the Python export writes, and what the help window says about it.
// A type that no row names is shown and exported by FALLBACK_KIND.
//
// The rows are constant data (widget_kinds.cpp), so they are ready before any
// other static table that is made from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "core/project/properties.h"

namespace quorvane {

// A string literal's view. Made from the literal's own length: GCC 12
// cannot measure a string inside a list that constant data holds.
struct LiteralView {
  std::string_view view;
  template <size_t N>
  constexpr LiteralView(const char (&s)[N]) : view(s, N - 1) {}
};

// A name and a value: an option of the live widget.
struct KindOption {
  std::string_view name;
  std::string_view value;
  constexpr KindOption(LiteralView name_, LiteralView value_) : name(name_.view), value(value_.view) {}
};

// A property row and a value: a property a placed element starts with.
struct KindProperty {
  PropertyId id{};
  std::string_view value{};
  constexpr KindProperty(PropertyId id_, LiteralView value_) : id(id_), value(value_.view) {}
};

// A row's short list, of any length, written in place in the row. The
// items live as long as the row that lists them: the rows are static data.
template <class Item>
struct RowList {
  std::initializer_list<Item> items{};
  constexpr size_t size() const { return items.size(); }
  constexpr bool empty() const { return items.size() == 0; }
  constexpr auto begin() const { return items.begin(); }
  constexpr auto end() const { return items.end(); }
};

// What a live widget shows of the element's "text" property.
enum class KindText {
  None,     // nothing
  Caption,  // its -text option; the export passes text=
  Body,     // the contents of a text widget; the export inserts it
};

struct WidgetKind {
  std::string_view type{};           // the element's type
  std::string_view palette_label{};  // the palette's label; empty: not in the palette
  int32_t w = 120;                 // size of a newly placed element
  int32_t h = 32;
  RowList<KindProperty> default_props{};  // properties of a newly placed element, in order
  // The properties the kind takes: those the live widget shows or applies,
  // the handler it calls. Another property is kept in the element and
  // written to the files, yet changes nothing the kind shows.
  PropertySet takes{};

  // The live widget on the design surface. Every kind is created with
  // -takefocus 0 as well, which keeps it out of Tab traversal.
  std::string_view tk_command{};  // e.g. "ttk::button"
  std::string_view tk_class{};    // what `winfo class` reports for it
  RowList<KindOption> tk_options{}; // creation options besides -takefocus
  bool tk_own_variable = false;   // gets a -variable of its own (see the surface)
  bool tk_panel_background = false;  // -background is the theme's panel colour
  // Its edge is its highlight ring, one pixel in the theme's dim text
  // colour while it is not selected: a classic solid border is always black,
  // which a dark surface swallows.
  bool tk_edge_ring = false;
  // Classic Tk widgets have a highlight ring, which shows the selection; the
  // themed ones have none.
  bool classic = false;
  // A container: it lies beneath every other kind (on the surface and in the
  // export), and the radio buttons inside it form a group of their own.
  bool container = false;
  KindText text = KindText::None;
  // The widget shows its type name as its caption (the fallback kind).
  bool shows_type_name = false;

  // The export: `<py_class>(self.root_frame[, text=...]<py_options>[, value=<id>, variable=self.<group>][, command=self.<handler>])`.
  std::string_view py_class{};    // e.g. "ttk.Button"
  std::string_view py_options{};  // further keyword arguments, each starting ", "
  // A radio button: passes value=<the element's id> and variable=<its
  // group's StringVar>, so choosing one clears the others of its group and
  // the group's variable holds the chosen id.
  bool py_value_is_id = false;
  // A check or radio indicator: ttk shows it half-set ("alternate") while
  // its variable is unset, so the export clears that state right after
  // making it.
  bool py_starts_clear = false;

  // The help window's widget templates.
  std::string_view help_description{};
  RowList<KindProperty> help_props{};

  // Activating it calls a handler: the "command" property names it, the
  // export writes a method stub for it, the context exports list it.
  bool has_command() const;
};

// The rows (widget_kinds.cpp).
extern const std::span<const WidgetKind> WIDGET_KINDS;

// A type that is none of the above: a themed label showing the type's name,
// which it also starts with as its "text" property (see default_props_of).
extern const WidgetKind FALLBACK_KIND;

// The row of a type, or FALLBACK_KIND.
const WidgetKind& widget_kind(std::string_view type);

}  // namespace quorvane
