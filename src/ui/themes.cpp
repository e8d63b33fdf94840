#include "ui/themes.h"

#include <cmath>

#include "core/project/themes_table.h"
#include "ui/window_size.h"

namespace quorvane {

namespace {

// A part that the theme draws in fixed pixels: a style option and its size
// at ordinary density (clam's own setting, or its element's built-in size).
struct FixedPart {
  const char* style;
  const char* option;
  const char* pixels;  // one number, or a list of them
};

constexpr FixedPart FIXED_PARTS[] = {
    {"TCheckbutton", "-indicatorsize", "10"},
    {"TCheckbutton", "-indicatormargin", "1 1 4 1"},
    {"TRadiobutton", "-indicatorsize", "10"},
    {"TRadiobutton", "-indicatormargin", "1 1 4 1"},
    {"TCombobox", "-arrowsize", "14"},
    {"TSpinbox", "-arrowsize", "10"},
    {"TScrollbar", "-arrowsize", "14"},  // in clam also the scrollbar's width
    {"TScrollbar", "-gripcount", "5"},
    {"Sash", "-sashthickness", "6"},
    {"Sash", "-gripcount", "10"},
    {".", "-focusthickness", "1"},
    {"TEntry", "-insertwidth", "1"},
    {"TCombobox", "-insertwidth", "1"},
};

// Tk draws the focus ring one pixel wide and dotted, whatever its
// -focusthickness (which only pads it). On a dense display the ring is an
// image element instead: a solid ring as thick as the scaled padding, in the
// ring's colour, drawn only with the focus. It stands in for "focus" in the
// theme, and so for every Button.focus, Checkbutton.focus and the like.
void scale_focus_ring(tk::Interp& ip, long thickness, const std::string& colour) {
  const long size = 2 * thickness + 2;
  const std::string ring = "quorvane_focus_ring", none = "quorvane_focus_none";
  ip.call({"image", "create", "photo", ring, "-width", size, "-height", size});
  ip.call({ring, "put", colour, "-to", 0, 0, size, size});
  for (long y = thickness; y < size - thickness; ++y)
    for (long x = thickness; x < size - thickness; ++x) ip.call({ring, "transparency", "set", x, y, 1});
  ip.call({"image", "create", "photo", none, "-width", size, "-height", size});
  // Made once per theme; a later call has recoloured the ring above.
  ip.try_call({"ttk::style", "element", "create", "focus", "image", tk::Obj::list({none, "focus", ring}), "-border",
               thickness, "-sticky", "nsew"});
}

// On a dense display the fonts grow with the density, and the windows with
// them (window_size); the parts drawn in fixed pixels grow by the same
// factor, so that every control keeps its proportions. At ordinary density
// the theme keeps its own sizes.
void scale_fixed_parts(tk::Interp& ip, const std::string& root, const std::string& focus_colour) {
  const double factor = display_factor(ip, root);
  if (factor <= 1) return;
  for (const FixedPart& part : FIXED_PARTS) {
    std::vector<tk::Obj> scaled;
    for (const tk::Obj& n : tk::Obj(part.pixels).elements(ip.raw()))
      scaled.push_back(std::lround(std::stol(n.str()) * factor));
    ip.call({"ttk::style", "configure", part.style, part.option,
             scaled.size() == 1 ? scaled[0] : tk::Obj::list(scaled)});
  }
  scale_focus_ring(ip, std::lround(factor), focus_colour);
}

}  // namespace

Theme theme_named(std::string_view name) {
  const ThemeColours& c = theme_row(name).colours;
  return {std::string(c.bg),     std::string(c.panel),    std::string(c.surface),
          std::string(c.fg),     std::string(c.fg_dim),   std::string(c.accent),
          std::string(c.entry_bg), std::string(c.outline), std::string(c.select)};
}

Theme apply_theme(tk::Interp& ip, const std::string& root, std::string_view theme_name) {
  const Theme t = theme_named(theme_name);
  ip.call({root, "configure", "-background", t.bg});
  ip.try_call({"ttk::style", "theme", "use", "clam"});  // a refusal leaves the theme in use

  auto conf = [&](const char* style, std::vector<tk::Obj> opts) {
    std::vector<tk::Obj> words{"ttk::style", "configure", style};
    words.insert(words.end(), opts.begin(), opts.end());
    ip.call(words);
  };
  auto state_map = [&](const char* style, const char* option, const std::string& v1, const std::string& v2,
                       const char* s1, const char* s2) {
    ip.call({"ttk::style", "map", style, option, tk::Obj::list({s1, v1, s2, v2})});
  };
  conf(".", {"-background", t.bg, "-foreground", t.fg});
  conf("TFrame", {"-background", t.panel});
  conf("TPanedwindow", {"-background", t.bg});
  conf("TLabel", {"-background", t.panel, "-foreground", t.fg});
  conf("TButton", {"-padding", "10 6"});
  conf("Accent.TButton", {"-padding", "10 6"});
  conf("TEntry", {"-fieldbackground", t.entry_bg, "-foreground", t.fg});
  conf("TCombobox", {"-fieldbackground", t.entry_bg, "-foreground", t.fg});
  conf("TNotebook", {"-background", t.bg, "-borderwidth", 0});
  conf("TNotebook.Tab", {"-background", t.panel, "-foreground", t.fg, "-padding", "12 6"});

  state_map("TButton", "-foreground", t.fg, t.fg, "active", "pressed");
  state_map("Accent.TButton", "-background", t.accent, t.accent, "active", "pressed");
  state_map("Accent.TButton", "-foreground", t.fg, t.fg, "active", "pressed");
  state_map("TNotebook.Tab", "-background", t.surface, t.surface, "selected", "active");
  state_map("TNotebook.Tab", "-foreground", t.fg, t.fg, "selected", "active");

  // The states that "clam" draws in its own light colours would put the
  // palette's text on them: hovered and pressed buttons (check and radio
  // buttons below), the read-only combobox field, selected text in a field
  // without the focus. These keep every text readable in both palettes; the
  // normal state keeps the colours set above.
  ip.call({"ttk::style", "map", "TButton", "-background", tk::Obj::list({"pressed", t.outline, "active", t.outline})});
  // A focused read-only combobox keeps the theme's selection colours, which
  // its foreground map pairs with the selection text colour.
  const tk::Obj readonly_focus = tk::Obj::list({"readonly", "focus"});
  std::string focus_field = ip.call({"ttk::style", "lookup", "TCombobox", "-fieldbackground", readonly_focus}).str();
  std::vector<tk::Obj> field_map;
  if (!focus_field.empty() && focus_field != t.entry_bg) field_map = {readonly_focus, focus_field};
  field_map.insert(field_map.end(), {"readonly", t.entry_bg});
  ip.call({"ttk::style", "map", "TCombobox", "-fieldbackground", tk::Obj::list(field_map)});
  ip.call({"ttk::style", "map", ".", "-selectbackground", tk::Obj::list({"!focus", t.outline}), "-selectforeground",
           tk::Obj::list({"!focus", t.fg})});

  // The parts that are no text but must be seen to work a control: arrows,
  // focus rings, the scrollbar's thumb and the sash's grip (the check and
  // radio indicators below). "clam" draws several of them in its own fixed
  // colours (black arrows and rings, light grey outlines), which vanish on
  // one palette or the other; these take the palette's text colours. Hovered
  // and pressed arrow boxes take the outline colour, which the arrows stand
  // out from in both palettes (clam's near-white would hide light arrows).
  conf(".", {"-focuscolor", t.fg});
  conf("TCombobox", {"-arrowcolor", t.fg});
  conf("TScrollbar", {"-arrowcolor", t.fg, "-bordercolor", t.fg_dim});
  ip.call({"ttk::style", "map", "TCombobox", "-background", tk::Obj::list({"pressed", t.outline, "active", t.outline})});
  ip.call({"ttk::style", "map", "TScrollbar", "-background", tk::Obj::list({"pressed", t.outline, "active", t.outline})});
  conf("Sash", {"-bordercolor", t.fg_dim});

  // Check and radio indicators read the usual way: an unchosen one is an
  // outline around the field colour, a chosen one shows its mark in the text
  // colour. clam fills them with its own near-white, which reads as chosen
  // on the dark palette. Pressed, the field takes the outline colour, as
  // clam's own darkens; the "alternate" state of a variable that is not set
  // (met only by the design's live widgets, which the exported script starts
  // clear) looks unchosen, not in clam's blue. A hovered check button takes
  // the hovered radio button's background, not clam's near-white.
  for (const char* style : {"TCheckbutton", "TRadiobutton"}) {
    conf(style, {"-indicatorbackground", t.entry_bg, "-indicatorforeground", t.fg, "-upperbordercolor", t.fg_dim,
                 "-lowerbordercolor", t.fg_dim});
    ip.call({"ttk::style", "map", style, "-indicatorbackground", tk::Obj::list({"pressed", t.outline})});
    ip.call({"ttk::style", "map", style, "-background", tk::Obj::list({"active", t.outline})});
  }

  scale_fixed_parts(ip, root, t.fg);
  return t;
}

}  // namespace quorvane
