#include "ui/themes.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <vector>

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
void scale_focus_ring(tk::Interp& ip, long thickness, std::string_view colour) {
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

// An entry's field is edged by two fixed pixels that clam draws in the
// style's colours: its border, and within it a bevel that takes the text
// colour with the focus. On a dense display the field is an image element
// instead, in the same colours: an edge as thick as the scaled pixel, and
// with the focus a ring twice as thick, around the field colour.
void scale_entry_field(tk::Interp& ip, long thickness, const ThemeColours& c) {
  const long border = 2 * thickness, size = 2 * border + 2;
  auto field = [&](const std::string& name, long ring, std::string_view edge) {
    ip.call({"image", "create", "photo", name, "-width", size, "-height", size});
    ip.call({name, "put", edge, "-to", 0, 0, size, size});
    ip.call({name, "put", c.entry_bg, "-to", ring, ring, size - ring, size - ring});
  };
  const std::string plain = "quorvane_entry_field", focused = "quorvane_entry_field_focus";
  field(plain, thickness, c.fg_dim);
  field(focused, border, c.fg);
  // Made once per theme; a later call has recoloured the images above.
  ip.try_call({"ttk::style", "element", "create", "Entry.field", "image", tk::Obj::list({plain, "focus", focused}),
               "-border", border, "-sticky", "nsew"});
}

// On a dense display the fonts grow with the density, and the windows with
// them (window_size); the parts drawn in fixed pixels grow by the same
// factor, so that every control keeps its proportions. At ordinary density
// the theme keeps its own sizes.
void scale_fixed_parts(tk::Interp& ip, const std::string& root, const ThemeColours& c) {
  const double factor = display_factor(ip, root);
  if (factor <= 1) return;
  for (const FixedPart& part : FIXED_PARTS) {
    std::vector<tk::Obj> scaled;
    for (const tk::Obj& n : tk::Obj(part.pixels).elements(ip.raw()))
      scaled.push_back(std::lround(std::stol(n.str()) * factor));
    ip.call({"ttk::style", "configure", part.style, part.option,
             scaled.size() == 1 ? scaled[0] : tk::Obj::list(scaled)});
  }
  scale_focus_ring(ip, std::lround(factor), c.fg);
  scale_entry_field(ip, std::lround(factor), c);
}

// Readability of one colour on another (the WCAG contrast ratio), with the
// colours as Tk resolves them.
class Contrast {
 public:
  Contrast(tk::Interp& ip, const std::string& window) : ip_(ip), window_(window) {}

  double operator()(std::string_view a, std::string_view b) const {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
  }

  // The colour that reads best on `ground`.
  std::string_view best_on(std::string_view ground, std::initializer_list<std::string_view> colours) const {
    return *std::max_element(colours.begin(), colours.end(), [&](std::string_view a, std::string_view b) {
      return (*this)(a, ground) < (*this)(b, ground);
    });
  }

  // The first colour that stands `least` apart from `ground`, else the one
  // that reads best: a palette's own choice where it reads, a sure one
  // where it does not.
  std::string_view first_on(std::string_view ground, std::initializer_list<std::string_view> colours,
                            double least) const {
    for (std::string_view c : colours)
      if ((*this)(c, ground) >= least) return c;
    return best_on(ground, colours);
  }

 private:
  double luminance(std::string_view colour) const {
    constexpr double WEIGHT[] = {0.2126, 0.7152, 0.0722};
    double sum = 0;
    size_t i = 0;
    for (const tk::Obj& channel : ip_.call({"winfo", "rgb", window_, colour}).elements(ip_.raw())) {
      const double s = static_cast<double>(std::stol(channel.str())) / 65535.0;
      sum += WEIGHT[i++ % 3] * (s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4));
    }
    return sum;
  }

  tk::Interp& ip_;
  const std::string& window_;
};

// The least contrast of a text and of a part that is no text (a ring, a
// field, a bar) on what lies around it.
constexpr double TEXT_CONTRAST = 4.5, PART_CONTRAST = 3.0;

// The colours that the styling chooses among the row's own by how they
// read, so that a palette of any lightness keeps its texts and parts seen.
struct Picks {
  std::string_view on_select;       // text on the selection colour
  std::string_view focus_field;     // a focused read-only field, on its frame
  std::string_view on_focus_field;  // its text
  std::string_view bar;             // a progress bar, on its trough
};

Picks pick_colours(const Contrast& contrast, const ThemeColours& c) {
  Picks p;
  p.on_select = contrast.best_on(c.select, {c.fg, c.entry_bg});
  p.focus_field = contrast.first_on(c.panel, {c.select, c.fg}, PART_CONTRAST);
  p.on_focus_field = contrast.best_on(p.focus_field, {c.fg, c.entry_bg});
  p.bar = contrast.first_on(c.outline, {c.accent, c.select, c.fg_dim}, PART_CONTRAST);
  return p;
}

class Styler {
 public:
  explicit Styler(tk::Interp& ip) : ip_(ip) {}

  // `ttk::style configure style option value ...`
  void configure(const char* style, std::initializer_list<tk::Obj> options) const {
    std::vector<tk::Obj> words{"ttk::style", "configure", style};
    words.insert(words.end(), options.begin(), options.end());
    ip_.call(words);
  }
  // Replaces the state map of one option: its state and value pairs, tried
  // in order.
  void map(const char* style, const char* option, std::initializer_list<tk::Obj> states_and_values) const {
    ip_.call({"ttk::style", "map", style, option, tk::Obj::list(std::vector<tk::Obj>(states_and_values))});
  }

 private:
  tk::Interp& ip_;
};

// The palette on the usual options of each style.
void style_base(const Styler& s, const ThemeColours& c) {
  s.configure(".", {"-background", c.bg, "-foreground", c.fg});
  s.configure("TFrame", {"-background", c.panel});
  s.configure("TPanedwindow", {"-background", c.bg});
  s.configure("TLabel", {"-background", c.panel, "-foreground", c.fg});
  s.configure("TButton", {"-padding", "10 6"});
  s.configure("Accent.TButton", {"-padding", "10 6"});
  s.configure("TEntry", {"-fieldbackground", c.entry_bg, "-foreground", c.fg});
  s.configure("TCombobox", {"-fieldbackground", c.entry_bg, "-foreground", c.fg});
  s.configure("TNotebook", {"-background", c.bg, "-borderwidth", 0});
  s.configure("TNotebook.Tab", {"-background", c.panel, "-foreground", c.fg, "-padding", "12 6"});
}

// The colours of hovered, pressed and selected controls. The states that
// "clam" draws in its own light colours would put the palette's text on
// them: hovered and pressed buttons (check and radio buttons with their
// indicators), the read-only combobox field, selected text in a field
// without the focus. These keep every text readable; the normal state keeps
// the colours of style_base.
void style_states(const Styler& s, const ThemeColours& c, const Picks& p) {
  s.map("TButton", "-foreground", {"active", c.fg, "pressed", c.fg});
  s.map("Accent.TButton", "-background", {"active", c.accent, "pressed", c.accent});
  s.map("Accent.TButton", "-foreground", {"active", c.fg, "pressed", c.fg});
  s.map("TNotebook.Tab", "-background", {"selected", c.surface, "active", c.surface});
  s.map("TNotebook.Tab", "-foreground", {"selected", c.fg, "active", c.fg});

  s.map("TButton", "-background", {"pressed", c.outline, "active", c.outline});
  // A focused read-only combobox shows the focus by its whole field.
  const tk::Obj readonly_focus = tk::Obj::list({"readonly", "focus"});
  s.map("TCombobox", "-fieldbackground", {readonly_focus, p.focus_field, "readonly", c.entry_bg});
  s.map("TCombobox", "-foreground", {readonly_focus, p.on_focus_field});
  s.map(".", "-selectbackground", {"!focus", c.outline});
  s.map(".", "-selectforeground", {"!focus", c.fg});
  s.configure(".", {"-selectbackground", c.select, "-selectforeground", p.on_select});
  // Controls that hover without a map of their own; a disabled control
  // keeps its ground and dims its text.
  s.map(".", "-background", {"active", c.outline});
  s.map(".", "-foreground", {"disabled", c.fg_dim});
  s.map("Toolbutton", "-background", {"pressed", c.outline, "active", c.outline});
  s.configure("Treeview", {"-background", c.entry_bg, "-fieldbackground", c.entry_bg, "-foreground", c.fg});
  s.map("Treeview", "-background", {"selected", c.select});
  s.map("Treeview", "-foreground", {"disabled", c.fg_dim, "selected", p.on_select});
}

// The parts that are no text: edges, bevels, troughs, arrows, focus rings,
// the scrollbar's thumb and the sash's grip. "clam" draws them in its own
// fixed colours (light bevels, grey edges, a blue focus border, black
// arrows), which vanish on one palette or another; here each takes a colour
// of the row. Edges and arrows take the text colours, so they show wherever
// text does; bevels take the colour of what they edge, so controls are flat.
// Hovered and pressed boxes take the outline colour, which the arrows stand
// out from (clam's near-white would hide light arrows).
void style_edges(const Styler& s, const ThemeColours& c, const Picks& p) {
  s.configure(".", {"-bordercolor", c.fg_dim, "-lightcolor", c.bg, "-darkcolor", c.bg, "-troughcolor", c.outline,
                    "-focuscolor", c.fg, "-arrowcolor", c.fg, "-fieldbackground", c.entry_bg, "-insertcolor", c.fg});
  for (const char* style : {"TButton", "Toolbutton", "TScrollbar"}) {
    s.map(style, "-lightcolor", {"pressed", c.outline, "active", c.outline});
    s.map(style, "-darkcolor", {"pressed", c.outline, "active", c.outline});
  }
  s.map("TButton", "-bordercolor", {"alternate", c.fg});

  // A field is edged by its own colour; with the focus, by a ring in the
  // text colour. The combobox's bevels also edge its arrow box, which
  // hovers as the buttons do, and its focused read-only field.
  const tk::Obj readonly_focus = tk::Obj::list({"readonly", "focus"});
  for (const char* style : {"TEntry", "TCombobox", "TSpinbox"}) {
    s.configure(style, {"-lightcolor", c.entry_bg, "-darkcolor", c.entry_bg});
    s.map(style, "-bordercolor", {"focus", c.fg});
    for (const char* bevel : {"-lightcolor", "-darkcolor"}) {
      if (std::string_view(style) == "TCombobox")
        s.map(style, bevel, {readonly_focus, p.focus_field, "focus", c.fg, "pressed", c.outline, "active", c.outline});
      else
        s.map(style, bevel, {"focus", c.fg});
    }
  }
  for (const char* style : {"TEntry", "TSpinbox"}) s.map(style, "-background", {"readonly", c.bg});
  for (const char* style : {"TCombobox", "TSpinbox"}) s.map(style, "-arrowcolor", {"disabled", c.fg_dim});

  s.configure("TCombobox", {"-arrowcolor", c.fg});
  s.configure("TScrollbar", {"-arrowcolor", c.fg, "-bordercolor", c.fg_dim});
  s.map("TCombobox", "-background", {"pressed", c.outline, "active", c.outline});
  s.map("TScrollbar", "-background", {"pressed", c.outline, "active", c.outline});
  s.configure("Sash", {"-bordercolor", c.fg_dim});

  s.configure("TNotebook.Tab", {"-lightcolor", c.panel, "-darkcolor", c.panel});
  s.map("TNotebook.Tab", "-lightcolor", {"selected", c.surface, "active", c.surface});
  s.map("TNotebook.Tab", "-darkcolor", {"selected", c.surface, "active", c.surface});
  s.configure("TProgressbar", {"-background", p.bar, "-lightcolor", p.bar, "-darkcolor", p.bar});
}

// Check and radio indicators read the usual way: an unchosen one is an
// outline around the field colour, a chosen one shows its mark in the text
// colour. clam fills them with its own near-white, which reads as chosen on
// a dark palette. Pressed, the field takes the outline colour, as clam's own
// darkens; the "alternate" state of a variable that is not set (met only by
// the design's live widgets, which the exported script starts clear) looks
// unchosen, not in clam's blue. A hovered check button takes the hovered
// radio button's background, not clam's near-white.
void style_indicators(const Styler& s, const ThemeColours& c) {
  s.configure(".", {"-indicatorbackground", c.entry_bg, "-indicatorforeground", c.fg, "-upperbordercolor", c.fg_dim,
                    "-lowerbordercolor", c.fg_dim});
  for (const char* style : {"TCheckbutton", "TRadiobutton"}) {
    s.configure(style, {"-indicatorbackground", c.entry_bg, "-indicatorforeground", c.fg, "-upperbordercolor",
                        c.fg_dim, "-lowerbordercolor", c.fg_dim});
    s.map(style, "-indicatorbackground", {"pressed", c.outline});
    s.map(style, "-background", {"active", c.outline});
  }
}

// Every style of Tk 8.6's themed widgets, with the parts that have styles
// of their own: all the styles whose maps a theme may set.
constexpr const char* TOOLKIT_STYLES[] = {
    ".",           "TButton",    "Toolbutton",    "TCheckbutton", "TRadiobutton",  "TMenubutton", "TEntry",
    "TCombobox",   "TSpinbox",   "TLabel",        "TFrame",       "TLabelframe",   "TNotebook",   "TNotebook.Tab",
    "TPanedwindow", "Sash",      "TProgressbar",  "TScale",       "TScrollbar",    "TSeparator",  "TSizegrip",
    "Treeview",    "Heading",    "Item",          "Cell",         "Row",           "ComboboxPopdownFrame",
};

// clam's maps differ between releases of Tk 8.6: 8.6.16 has a dimmed mark
// for disabled indicators and a blue focus border on the Treeview, the
// combobox and the spinbox, which 8.6.13 has not. Whatever a release maps,
// a state whose colour the styling above did not give from the palette is
// dropped from the map. The state then takes the style's own colour (a map
// left empty still hides the maps of the styles above it), as in a release
// without that map: every Tk 8.6 shows the same colours, all the palette's.
void drop_toolkit_colours(tk::Interp& ip, const ThemeColours& c) {
  std::vector<std::string_view> palette;
  for (const ThemeKey& key : THEME_KEYS) palette.push_back(c.*key.colour);
  auto from_palette = [&](const tk::Obj& colour) {
    return std::find(palette.begin(), palette.end(), colour.str()) != palette.end();
  };
  for (const char* style : TOOLKIT_STYLES) {
    const std::vector<tk::Obj> maps = ip.call({"ttk::style", "map", style}).elements(ip.raw());
    for (size_t i = 0; i + 1 < maps.size(); i += 2) {
      const std::string option = maps[i].str();
      if (!option.ends_with("color") && !option.ends_with("background") && !option.ends_with("foreground")) continue;
      const std::vector<tk::Obj> pairs = maps[i + 1].elements(ip.raw());
      std::vector<tk::Obj> kept;
      for (size_t j = 0; j + 1 < pairs.size(); j += 2)
        if (from_palette(pairs[j + 1])) kept.insert(kept.end(), {pairs[j], pairs[j + 1]});
      if (kept.size() != pairs.size()) ip.call({"ttk::style", "map", style, option, tk::Obj::list(kept)});
    }
  }
}

}  // namespace

const ThemeColours& theme_named(std::string_view name) { return theme_row(name).colours; }

ThemeColours apply_theme(tk::Interp& ip, const std::string& root, std::string_view theme_name) {
  return apply_theme(ip, root, theme_named(theme_name));
}

ThemeColours apply_theme(tk::Interp& ip, const std::string& root, const ThemeColours& colours) {
  ip.call({root, "configure", "-background", colours.bg});
  ip.try_call({"ttk::style", "theme", "use", "clam"});  // a refusal leaves the theme in use
  const Styler styler(ip);
  const Picks picks = pick_colours(Contrast(ip, root), colours);
  style_base(styler, colours);
  style_states(styler, colours, picks);
  style_edges(styler, colours, picks);
  style_indicators(styler, colours);
  drop_toolkit_colours(ip, colours);
  scale_fixed_parts(ip, root, colours);
  return colours;
}

}  // namespace quorvane
