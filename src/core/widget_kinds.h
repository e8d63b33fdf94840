// Widget kinds as data: one row per kind decides everything that differs
// between kinds — the palette's label, the size and properties a placed
// element starts with, the live widget the design surface makes for it, the
// line the Python export writes, and what the help window says about it.
// A type that no row names is shown and exported by FALLBACK_KIND.
//
// The table is constant data, so it is ready before any other static table
// that is made from it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace quorvane {

// A name and a value: a default property, or an option of the live widget.
struct KindOption {
  std::string_view name;
  std::string_view value;
};

// Fixed-size lists that end at the first entry without a name.
template <size_t N>
struct KindOptions {
  std::array<KindOption, N> items{};
  constexpr size_t size() const {
    size_t n = 0;
    while (n < N && !items[n].name.empty()) ++n;
    return n;
  }
  constexpr std::span<const KindOption> view() const { return {items.data(), size()}; }
  constexpr auto begin() const { return items.begin(); }
  constexpr auto end() const { return items.begin() + static_cast<std::ptrdiff_t>(size()); }
  constexpr bool empty() const { return size() == 0; }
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
  KindOptions<2> default_props{};  // properties of a newly placed element, in order

  // The live widget on the design surface. Every kind is created with
  // -takefocus 0 as well, which keeps it out of Tab traversal.
  std::string_view tk_command{};  // e.g. "ttk::button"
  std::string_view tk_class{};    // what `winfo class` reports for it
  KindOptions<5> tk_options{};    // creation options besides -takefocus
  bool tk_own_variable = false;   // gets a -variable of its own (see the surface)
  bool tk_panel_background = false;  // -background is the theme's panel colour
  // Classic Tk widgets have a highlight ring, which shows the selection; the
  // themed ones have none.
  bool classic = false;
  KindText text = KindText::None;
  // The widget shows its type name as its caption (the fallback kind).
  bool shows_type_name = false;

  // The export: `<py_class>(self.root_frame[, text=...]<py_options>[, value=<id>][, command=self.<handler>])`.
  std::string_view py_class{};    // e.g. "ttk.Button"
  std::string_view py_options{};  // further keyword arguments, each starting ", "
  // Activating it calls a handler: the "command" property names it, the
  // export writes a method stub for it, the context exports list it.
  bool has_command = false;
  // Passes value=<the element's id>: the radio buttons of a window share
  // Tk's default variable, so a value of their own makes them one group in
  // which choosing one clears the others.
  bool py_value_is_id = false;
  // A check or radio indicator: ttk shows it half-set ("alternate") while
  // its variable is unset, so the export clears that state right after
  // making it.
  bool py_starts_clear = false;

  // The help window's widget templates.
  std::string_view help_description{};
  KindOptions<2> help_props{};
};

inline constexpr WidgetKind WIDGET_KINDS[] = {
    {.type = "Button",
     .palette_label = "Button",
     .default_props = {{{{"text", "Button"}, {"command", ""}}}},
     .tk_command = "ttk::button",
     .tk_class = "TButton",
     .text = KindText::Caption,
     .py_class = "ttk.Button",
     .py_options = ", style='Accent.TButton'",
     .has_command = true,
     .help_description = "Clickable action trigger. Typically used to execute commands.",
     .help_props = {{{{"text", "Button"}, {"command", ""}}}}},
    {.type = "Label",
     .palette_label = "Label",
     .default_props = {{{{"text", "Label"}}}},
     .tk_command = "ttk::label",
     .tk_class = "TLabel",
     .text = KindText::Caption,
     .py_class = "ttk.Label",
     .help_description = "Static text display element.",
     .help_props = {{{{"text", "Label"}}}}},
    // The text kinds drop their I-beam pointer: nothing can be typed there.
    {.type = "Entry",
     .palette_label = "Entry",
     .w = 140,
     .default_props = {{{{"text", ""}}}},
     .tk_command = "ttk::entry",
     .tk_class = "TEntry",
     .tk_options = {{{{"-cursor", ""}}}},
     .py_class = "ttk.Entry",
     .help_description = "Single-line text input field.",
     .help_props = {{{{"placeholder", ""}}}}},
    // The classic kinds start without the focus highlight, so the only ring
    // ever shown is the selection ring.
    {.type = "Text",
     .palette_label = "Text",
     .w = 140,
     .h = 80,
     .default_props = {{{{"text", "Text..."}}}},
     .tk_command = "text",
     .tk_class = "Text",
     .tk_options = {{{{"-wrap", "word"}, {"-borderwidth", "1"}, {"-relief", "solid"}, {"-highlightthickness", "0"},
                      {"-cursor", ""}}}},
     .classic = true,
     .text = KindText::Body,
     .py_class = "tk.Text",
     .py_options = ", wrap='word', bd=1, relief='solid'",
     .help_description = "Multi-line text input or display area.",
     .help_props = {{{{"text", ""}}}}},
    {.type = "Frame",
     .palette_label = "Frame",
     .tk_command = "frame",
     .tk_class = "Frame",
     .tk_options = {{{{"-borderwidth", "1"}, {"-relief", "solid"}, {"-highlightthickness", "0"}}}},
     .tk_panel_background = true,
     .classic = true,
     .py_class = "tk.Frame",
     .py_options = ", bg=self._t['panel'], bd=1, relief='solid'",
     .help_description = "Container used for grouping widgets."},
    {.type = "Checkbutton",
     .palette_label = "Check",
     .default_props = {{{{"text", "Check"}}}},
     .tk_command = "ttk::checkbutton",
     .tk_class = "TCheckbutton",
     .text = KindText::Caption,
     .py_class = "ttk.Checkbutton",
     .py_starts_clear = true,
     .help_description = "Boolean toggle input.",
     .help_props = {{{{"text", "Option"}}}}},
    // A variable of its own (left unset, so it looks as with the default):
    // all radio buttons share ::selectedButton by default, and Tk walks that
    // variable's trace list, one trace per button, whenever one is destroyed.
    {.type = "Radiobutton",
     .palette_label = "Radio",
     .default_props = {{{{"text", "Radio"}}}},
     .tk_command = "ttk::radiobutton",
     .tk_class = "TRadiobutton",
     .tk_own_variable = true,
     .text = KindText::Caption,
     .py_class = "ttk.Radiobutton",
     .py_value_is_id = true,
     .py_starts_clear = true,
     .help_description = "Single selection option within a group.",
     .help_props = {{{{"text", "Choice"}}}}},
};

// A type that is none of the above: a themed label showing the type's name,
// which it also starts with as its "text" property (see default_props_of).
inline constexpr WidgetKind FALLBACK_KIND = {
    .tk_command = "ttk::label",
    .tk_class = "TLabel",
    .shows_type_name = true,
    .py_class = "ttk.Label",
};

// The row of a type, or FALLBACK_KIND.
constexpr const WidgetKind& widget_kind(std::string_view type) {
  for (const WidgetKind& k : WIDGET_KINDS)
    if (k.type == type) return k;
  return FALLBACK_KIND;
}

}  // namespace quorvane
