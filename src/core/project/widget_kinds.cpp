// The widget kinds' rows. Only this file sees them as constants, so a change
// to one row rebuilds this file alone.
#include "core/project/widget_kinds.h"

#include "core/project/property_ids.h"

namespace quorvane {

namespace {

// Which of bg, fg and font a kind takes is what Tk's widget accepts: the
// classic widgets take their -bg, -fg and -font, the themed ones leave
// colours to their style and take -font where it lays out their text.
constexpr WidgetKind ROWS[] = {
    {.type = "Button",
     .palette_label = "Button",
     .default_props = {{{PropertyId::text, "Button"}, {PropertyId::command, ""}}},
     .takes = {PropertyId::text, PropertyId::command},
     .tk_command = "ttk::button",
     .tk_class = "TButton",
     .text = KindText::Caption,
     .py_class = "ttk.Button",
     .py_options = ", style='Accent.TButton'",
     .help_description = "Clickable action trigger. Typically used to execute commands.",
     .help_props = {{{PropertyId::text, "Button"}, {PropertyId::command, ""}}}},
    {.type = "Label",
     .palette_label = "Label",
     .default_props = {{{PropertyId::text, "Label"}}},
     .takes = {PropertyId::text, PropertyId::font},
     .tk_command = "ttk::label",
     .tk_class = "TLabel",
     .text = KindText::Caption,
     .py_class = "ttk.Label",
     .help_description = "Static text display element.",
     .help_props = {{{PropertyId::text, "Label"}}}},
    // The text kinds drop their I-beam pointer: nothing can be typed there.
    {.type = "Entry",
     .palette_label = "Entry",
     .w = 140,
     .default_props = {{{PropertyId::text, ""}}},
     .takes = {PropertyId::font},
     .tk_command = "ttk::entry",
     .tk_class = "TEntry",
     .tk_options = {{{"-cursor", ""}}},
     .py_class = "ttk.Entry",
     .help_description = "Single-line text input field.",
     .help_props = {{{PropertyId::placeholder, ""}}}},
    // The classic kinds start without the focus highlight, so the only ring
    // ever shown is the selection ring.
    {.type = "Text",
     .palette_label = "Text",
     .w = 140,
     .h = 80,
     .default_props = {{{PropertyId::text, "Text..."}}},
     .takes = {PropertyId::text, PropertyId::bg, PropertyId::fg, PropertyId::font},
     .tk_command = "text",
     .tk_class = "Text",
     .tk_options = {{{"-wrap", "word"}, {"-borderwidth", "1"}, {"-relief", "solid"}, {"-highlightthickness", "0"},
                      {"-cursor", ""}}},
     .classic = true,
     .text = KindText::Body,
     .py_class = "tk.Text",
     .py_options = ", wrap='word', bd=1, relief='solid'",
     .help_description = "Multi-line text input or display area.",
     .help_props = {{{PropertyId::text, ""}}}},
    {.type = "Frame",
     .palette_label = "Frame",
     .takes = {PropertyId::bg},
     .tk_command = "frame",
     .tk_class = "Frame",
     .tk_options = {{{"-borderwidth", "0"}}},
     .tk_panel_background = true,
     .tk_edge_ring = true,
     .classic = true,
     .container = true,
     .py_class = "tk.Frame",
     .py_options = ", bg=self._t['panel'], bd=1, relief='solid'",
     .help_description = "Container used for grouping widgets."},
    {.type = "Checkbutton",
     .palette_label = "Check",
     .default_props = {{{PropertyId::text, "Check"}}},
     .takes = {PropertyId::text},
     .tk_command = "ttk::checkbutton",
     .tk_class = "TCheckbutton",
     .text = KindText::Caption,
     .py_class = "ttk.Checkbutton",
     .py_starts_clear = true,
     .help_description = "Boolean toggle input.",
     .help_props = {{{PropertyId::text, "Option"}}}},
    // A variable of its own (left unset, so it looks as with the default):
    // all radio buttons share ::selectedButton by default, and Tk walks that
    // variable's trace list, one trace per button, whenever one is destroyed.
    {.type = "Radiobutton",
     .palette_label = "Radio",
     .default_props = {{{PropertyId::text, "Radio"}}},
     .takes = {PropertyId::text},
     .tk_command = "ttk::radiobutton",
     .tk_class = "TRadiobutton",
     .tk_own_variable = true,
     .text = KindText::Caption,
     .py_class = "ttk.Radiobutton",
     .py_value_is_id = true,
     .py_starts_clear = true,
     .help_description = "Single selection option within a group.",
     .help_props = {{{PropertyId::text, "Choice"}}}},
};


// A themed label, as a Label takes: its -text is the type's name, never the
// "text" property.
constexpr WidgetKind FALLBACK_ROW = {
    .takes = {PropertyId::font},
    .tk_command = "ttk::label",
    .tk_class = "TLabel",
    .shows_type_name = true,
    .py_class = "ttk.Label",
};

}  // namespace

constinit const std::span<const WidgetKind> WIDGET_KINDS{ROWS};
constinit const WidgetKind FALLBACK_KIND = FALLBACK_ROW;

bool WidgetKind::has_command() const { return takes.has(PropertyId::command); }

const WidgetKind& widget_kind(std::string_view type) {
  for (const WidgetKind& k : ROWS)
    if (k.type == type) return k;
  return FALLBACK_KIND;
}

}  // namespace quorvane
