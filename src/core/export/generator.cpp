#include "core/export/generator.h"

#include <cstdint>
#include <iterator>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/export/py_literals.h"
#include "core/export/py_names.h"
#include "core/project/themes_table.h"
#include "core/project/widget_kinds.h"

namespace quorvane {

namespace {

// ---- script text ------------------------------------------------------------

constexpr std::string_view OPENING_IMPORTS =
    "\"\"\"\n"
    "\n"
    "import tkinter as tk\n"
    "from tkinter import ttk\n"
    "\n";

// The rest of apply_theme, after the line that picks the palette.
constexpr std::string_view APPLY_THEME_TAIL =
    "    root.configure(bg=t['bg'])\n"
    "    style = ttk.Style(root)\n"
    "    try:\n"
    "        style.theme_use('clam')\n"
    "    except tk.TclError:\n"
    "        pass\n"
    "    style.configure('.', background=t['bg'], foreground=t['fg'])\n"
    "    style.configure('TFrame', background=t['panel'])\n"
    "    style.configure('TLabel', background=t['panel'], foreground=t['fg'])\n"
    "    style.configure('TEntry', fieldbackground=t['entry_bg'], foreground=t['fg'])\n"
    "    style.configure('TCombobox', fieldbackground=t['entry_bg'], foreground=t['fg'])\n"
    "    style.configure('TButton', padding=(10,6))\n"
    "    style.configure('Accent.TButton', padding=(10,6))\n"
    "    style.map('Accent.TButton', background=[('active', t['accent']), ('pressed', t['accent'])])\n"
    // Readable text in every state a user brings about: "clam" puts the
    // palette's text on its own light hover colour, the light palette's dark
    // text on the accent, and white on its grey selection once the field
    // loses the focus.
    "    style.map('Accent.TButton', foreground=[('active', '#ffffff'), ('pressed', '#ffffff')])\n"
    "    style.map('TCheckbutton', background=[('active', t['panel'])])\n"
    "    style.map('TRadiobutton', background=[('active', t['panel'])])\n"
    "    style.map('TEntry', selectforeground=[('!focus', '#000000')])\n"
    // Indicators and the keyboard focus, which "clam" draws in its own fixed
    // colours: a near-white field that reads as chosen on the dark palette,
    // a light grey outline that fades on the light one, black focus rings
    // and text cursor. An unchosen indicator is an outline in the text
    // colour around the field colour, a chosen one shows its mark in the
    // text colour; pressed, the field takes the window colour. Focus rings
    // take the text colour: a button's ring runs along its inner bevel, so
    // the bevel takes the button's face colour in each state; an entry's
    // ring is its border and inner bevel, which lie flat without the focus;
    // a text widget's is its highlight ring.
    "    style.configure('.', focuscolor=t['fg'])\n"
    "    style.configure('Accent.TButton', lightcolor=t['bg'], darkcolor=t['bg'])\n"
    "    style.map('Accent.TButton', lightcolor=[('active', t['accent']), ('pressed', t['accent'])], "
    "darkcolor=[('active', t['accent']), ('pressed', t['accent'])])\n"
    "    style.configure('TCheckbutton', indicatorbackground=t['entry_bg'], indicatorforeground=t['fg'], "
    "upperbordercolor=t['fg'], lowerbordercolor=t['fg'])\n"
    "    style.configure('TRadiobutton', indicatorbackground=t['entry_bg'], indicatorforeground=t['fg'], "
    "upperbordercolor=t['fg'], lowerbordercolor=t['fg'])\n"
    "    style.map('TCheckbutton', indicatorbackground=[('pressed', t['bg'])])\n"
    "    style.map('TRadiobutton', indicatorbackground=[('pressed', t['bg'])])\n"
    "    style.configure('TEntry', lightcolor=t['entry_bg'], darkcolor=t['entry_bg'], insertcolor=t['fg'])\n"
    "    style.map('TEntry', bordercolor=[('focus', t['fg'])], lightcolor=[('focus', t['fg'])], "
    "darkcolor=[('focus', t['fg'])])\n"
    "    root.option_add('*Text.highlightColor', t['fg'])\n"
    "    root.option_add('*Text.highlightBackground', t['surface'])\n"
    // A newer clam (Tk 8.6.16's) draws a disabled indicator's mark in its
    // own grey, which fades on the light palette; an older one (8.6.13's)
    // draws it in the indicator's colour set above, and with these lines
    // every release does.
    "    style.map('TCheckbutton', indicatorforeground=[('disabled', t['fg'])])\n"
    "    style.map('TRadiobutton', indicatorforeground=[('disabled', t['fg'])])\n"
    "    return t\n"
    "\n";

// The script's THEMES and the head of its apply_theme: each palette of the
// table with the script's keys, four to a line, in double-quoted literals.
// The first palette stands in for a name the table lacks, as in the program.
std::string script_themes() {
  auto quoted = [](std::string_view s) { return py_str_literal(s, '"'); };
  std::string out = "THEMES = {\n";
  const size_t keys = std::size(SCRIPT_THEME_KEYS);
  for (const ThemeRow& row : THEMES) {
    out += "  " + quoted(row.name) + ": {\n";
    for (size_t i = 0; i < keys; ++i) {
      const ThemeKey& key = SCRIPT_THEME_KEYS[i];
      out += i % 4 == 0 ? "    " : " ";
      out += quoted(key.name) + ": " + quoted(row.colours.*key.colour);
      if (i + 1 < keys) out += ',';
      if (i + 1 == keys || i % 4 == 3) out += '\n';
    }
    out += "  },\n";
  }
  out += "}\n\ndef apply_theme(root, name):\n    t = THEMES.get(name, THEMES[" + py_repr(THEMES[0].name) + "])\n";
  return out;
}

constexpr std::string_view OPENING_BUILD_UI =
    "        self._build_ui()\n"
    "\n"
    "    def _build_ui(self):\n"
    "        self.root_frame = tk.Frame(self, bg=self._t['surface'])\n"
    "        self.root_frame.place(x=0, y=0, relwidth=1, relheight=1)\n"
    "\n";

constexpr std::string_view STUB_RULE = "    # ------------------------------------------------------------\n";

// The literal of a property for the presence tests of an option and a Text's
// body: nullopt when absent, empty text, zero, false, null, [] or {} (or
// nested too deeply to be written).
std::optional<std::string> present_literal(const JsonValue* v) {
  if (v == nullptr || !v->truthy()) return std::nullopt;
  return py_literal(*v);
}

void append_guarded_configure(std::string& out, const std::string& var, std::string_view option,
                              const std::string& value) {
  out += "        try: self.";
  out += var;
  out += ".configure(";
  out += option;
  out += '=';
  out += value;
  out += ")\n        except tk.TclError: pass\n";
}

}  // namespace

// One element being written, and the property whose kind is at work.
struct ExportSite {
  std::string& out;
  const GUIElement& e;
  const WidgetKind& kind;
  const std::string& var;
  const std::string& handler;
  std::set<std::string>& handlers;
  const PropertySpec* property = nullptr;
  JsonValue field_value{};  // the value of a property that is an element field

  const JsonValue* value() { return property_value(e, *property, field_value); }
  [[noreturn]] void refuse(const char* what, const JsonValue& v) const {
    throw std::runtime_error("Element " + e.id + ": \"" + std::string(property->key) + "\" must be " + what +
                             ", not " + json_kind_name(v));
  }
};

// ---- the kinds of property value, as the export writes them

namespace {

// How the export writes a kind of property value (the kinds themselves are
// the project's data, properties.h): one row per kind.
struct KindExport {
  const PropertyKind* kind = nullptr;
  // Its keyword in the widget's constructor follows the kind's own options.
  bool argument_after_options = false;
  // Writes the constructor keyword (", text=...") of the property, if any.
  void (*argument)(ExportSite& site) = nullptr;
  // Writes the statements after the constructor (configure, insert), if any.
  void (*statements)(ExportSite& site) = nullptr;
};

const KindExport KIND_EXPORTS[] = {
    // The text a widget shows: its caption as the constructor's keyword (a
    // type no row names shows the type's name), or the body of a text widget.
    {.kind = &TEXT_VALUE,
     .argument = [](ExportSite& s) {
       if (s.kind.shows_type_name) {
         s.out += ", ";
         s.out += s.property->py_keyword;
         s.out += '=';
         s.out += py_repr(s.e.type);
       } else if (s.kind.text == KindText::Caption) {
         const JsonValue* text = s.value();
         std::optional<std::string> literal = text != nullptr ? py_literal(*text) : std::nullopt;
         s.out += ", ";
         s.out += s.property->py_keyword;
         s.out += '=';
         s.out += literal ? *literal : "''";
       }
     },
     .statements = [](ExportSite& s) {
       if (s.kind.text != KindText::Body) return;
       if (auto text = present_literal(s.value())) {
         s.out += "        self.";
         s.out += s.var;
         s.out += ".insert('1.0', ";
         s.out += *text;
         s.out += ")\n";
       }
     }},
    // An option set after the widget is made, when present and truthy.
    {.kind = &CONFIGURED_AFTER_VALUE,
     .statements = [](ExportSite& s) {
       if (auto v = present_literal(s.value())) append_guarded_configure(s.out, s.var, s.property->py_keyword, *v);
     }},
    // A font description, which must be text: written as Tk's font tuple.
    {.kind = &FONT_VALUE,
     .statements = [](ExportSite& s) {
       const JsonValue* font = s.value();
       if (font == nullptr || !font->truthy()) return;
       if (!font->is_string()) s.refuse("text", *font);
       std::string value;
       try {
         value = _parse_font(font->as_string());
       } catch (const std::runtime_error& err) {
         throw std::runtime_error("Element " + s.e.id + ": " + err.what());
       }
       if (!value.empty()) append_guarded_configure(s.out, s.var, s.property->py_keyword, value);
     }},
    // The method a widget that has a command calls: a stub of the window class.
    {.kind = &HANDLER_VALUE,
     .argument_after_options = true,
     .argument = [](ExportSite& s) {
       if (!s.kind.has_command()) return;
       if (const JsonValue* cmd = s.value(); cmd != nullptr && !cmd->is_string()) s.refuse("text", *cmd);
       s.out += ", ";
       s.out += s.property->py_keyword;
       s.out += "=self.";
       s.out += s.handler;
       s.handlers.insert(s.handler);
     }},
};

const KindExport& export_of(const PropertyKind& kind) {
  for (const KindExport& row : KIND_EXPORTS)
    if (row.kind == &kind) return row;
  throw std::logic_error("the export has no way to write a " + std::string(kind.name) + " value");
}

}  // namespace

namespace {

// What an element's lines hold besides its own fields: a radio button's
// group variable, a container's line that lays it beneath the others.
struct ElementExtras {
  std::string group;
  std::string restack;
};

void append_element(std::string& out, const GUIElement& e, const std::string& var, const std::string& handler,
                    std::set<std::string>& handlers, const ElementExtras& extras) {
  const WidgetKind& kind = widget_kind(e.type);
  ExportSite site{out, e, kind, var, handler, handlers};
  auto each_property = [&](auto&& write) {
    for (const PropertySpec& p : PROPERTIES) {
      if (p.py_keyword.empty()) continue;
      site.property = &p;
      write(export_of(*p.kind));
    }
  };

  out += "        self.";
  out += var;
  out += " = ";
  out += kind.py_class;
  out += "(self.root_frame";
  each_property([&](const KindExport& k) {
    if (k.argument && !k.argument_after_options) k.argument(site);
  });
  out += kind.py_options;
  if (kind.py_value_is_id) {
    out += ", value=";
    out += py_repr(e.id);
    out += ", variable=self.";
    out += extras.group;
  }
  each_property([&](const KindExport& k) {
    if (k.argument && k.argument_after_options) k.argument(site);
  });
  out += ")\n";
  if (kind.py_starts_clear) {
    out += "        self.";
    out += var;
    out += ".state(['!alternate'])\n";
  }
  if (!extras.restack.empty()) {
    out += "        self.";
    out += var;
    out += extras.restack;
  }
  each_property([&](const KindExport& k) {
    if (k.statements) k.statements(site);
  });

  out += "        self.";
  out += var;
  out += ".place(x=" + std::to_string(e.x) + ", y=" + std::to_string(e.y) + ", width=" +
         std::to_string(e.w) + ", height=" + std::to_string(e.h) + ")\n\n";

  if (!e.tags.empty()) {
    out += "        # tags(";
    out += var;
    out += "): ";
    for (size_t i = 0; i < e.tags.size(); ++i) {
      if (i > 0) out += ", ";
      append_comment_text(out, e.tags[i]);
    }
    out += "\n\n";
  }
}

// The radio groups: for each element, the index of its group (-1 for an
// element that is no radio button), and for each group, the element index
// of its container (-1 for the window's own group), in the order of each
// group's first radio button.
struct RadioGroups {
  std::vector<long> group_of;
  std::vector<long> owner;
};

// A radio button belongs to the smallest container whose rectangle holds its
// whole rectangle, the earlier one of two of the same size; one that no
// container holds belongs to the window. Containers are found through a
// grid of cells that each list the containers covering them, so that a
// large design costs about one look per radio button and container nearby;
// containers too large for the grid are tried for every radio button.
RadioGroups radio_groups(const Project& project) {
  constexpr int64_t CELL = 32;
  constexpr int64_t MAX_CELLS = 4096;
  auto cell = [](int64_t v) { return v >= 0 ? v / CELL : -((-v + CELL - 1) / CELL); };
  auto key = [](int64_t cx, int64_t cy) { return (static_cast<uint64_t>(cx) << 32) ^ static_cast<uint32_t>(cy); };
  const auto& els = project.elements;
  const size_t n = els.size();
  std::unordered_map<uint64_t, std::vector<size_t>> grid;
  std::vector<size_t> large;
  for (size_t i = 0; i < n; ++i) {
    const GUIElement& f = *els[i];
    if (!widget_kind(f.type).container || f.w <= 0 || f.h <= 0) continue;
    const int64_t cx1 = cell(f.x), cy1 = cell(f.y);
    const int64_t cx2 = cell(int64_t{f.x} + f.w - 1), cy2 = cell(int64_t{f.y} + f.h - 1);
    if ((cx2 - cx1 + 1) * (cy2 - cy1 + 1) > MAX_CELLS) {
      large.push_back(i);
      continue;
    }
    for (int64_t cx = cx1; cx <= cx2; ++cx)
      for (int64_t cy = cy1; cy <= cy2; ++cy) grid[key(cx, cy)].push_back(i);
  }
  auto holds = [&](size_t fi, const GUIElement& r) {
    const GUIElement& f = *els[fi];
    return f.x <= r.x && f.y <= r.y && int64_t{r.x} + r.w <= int64_t{f.x} + f.w &&
           int64_t{r.y} + r.h <= int64_t{f.y} + f.h;
  };
  auto area = [&](size_t fi) { return int64_t{els[fi]->w} * els[fi]->h; };
  RadioGroups out;
  out.group_of.assign(n, -1);
  std::unordered_map<long, long> group_of_owner;
  for (size_t i = 0; i < n; ++i) {
    const GUIElement& r = *els[i];
    if (!widget_kind(r.type).py_value_is_id) continue;
    long best = -1;
    auto consider = [&](size_t fi) {
      if (!holds(fi, r)) return;
      const long b = static_cast<long>(fi);
      if (best < 0 || area(fi) < area(static_cast<size_t>(best)) ||
          (area(fi) == area(static_cast<size_t>(best)) && b < best))
        best = b;
    };
    // A container that holds the radio button covers the cell of its corner.
    if (auto it = grid.find(key(cell(r.x), cell(r.y))); it != grid.end())
      for (size_t fi : it->second) consider(fi);
    for (size_t fi : large) consider(fi);
    auto [it, fresh] = group_of_owner.try_emplace(best, static_cast<long>(out.owner.size()));
    if (fresh) out.owner.push_back(best);
    out.group_of[i] = it->second;
  }
  return out;
}

}  // namespace

std::string export_python(const Project& project, const std::string& class_name) {
  // Tk refuses such a geometry once the window exists: refused here, before
  // a file is written or a script runs.
  if (project.canvas_w < 1 || project.canvas_h < 1)
    throw std::runtime_error("The window size " + std::to_string(project.canvas_w) + " x " +
                             std::to_string(project.canvas_h) +
                             " is too small: Width and Height must be at least 1. Set them in Project > Properties.");
  std::string out;
  out.reserve(2600 + project.elements.size() * 260);
  out += "#!/usr/bin/env python3\n\"\"\"\nQuorvane Export\nProject: ";
  out += docstring_escaped(project.title);
  out += "\nGenerated by: Quorvane v";
  out += docstring_escaped(project.version);
  out += '\n';
  static const std::string THEMES_TEXT = script_themes();
  out += OPENING_IMPORTS;
  out += THEMES_TEXT;
  out += APPLY_THEME_TAIL;
  out += "class " + class_name + "(tk.Tk):\n";
  out += "    def __init__(self):\n        super().__init__()\n";
  out += "        self.title(" + py_repr(project.title) + ")\n";
  out += "        self.geometry('" + std::to_string(project.canvas_w) + "x" + std::to_string(project.canvas_h) + "')\n";
  out += "        self._t = apply_theme(self, " + py_repr(project.theme) + ")\n";
  out += OPENING_BUILD_UI;

  // Names first: a variable is an attribute of the window, so one that
  // equals a Button's handler would replace that method before (or after)
  // the Button is given it. Such a variable gets a trailing "_", as one that
  // meets a member of the window does. Python compares names after NFKC.
  const size_t n = project.elements.size();
  std::vector<std::string> vars(n), element_handlers(n);
  std::unordered_set<std::string> handler_forms;
  for (size_t i = 0; i < n; ++i) {
    const GUIElement& e = *project.elements[i];
    vars[i] = variable_name(e);
    if (!widget_kind(e.type).has_command()) continue;
    if (auto h = handler_name(e, vars[i])) {
      handler_forms.insert(nfkc(*h));
      element_handlers[i] = std::move(*h);
    }
  }
  auto meets_handler = [&](const std::string& var) {
    if (is_ascii(var)) return handler_forms.count(var) != 0;  // its own NFKC form
    return handler_forms.count(nfkc(var)) != 0;
  };
  if (!handler_forms.empty())
    for (std::string& var : vars)
      while (meets_handler(var)) var = unreserved(var + '_');

  // Each radio group is a StringVar of the window, made before the widgets:
  // "choice" for the window's own group, the container's variable and
  // "_choice" for the others, with a trailing "_" while the name meets a
  // variable, a handler, a member the window relies on or an earlier group.
  const RadioGroups groups = radio_groups(project);
  std::vector<std::string> group_names;
  if (!groups.owner.empty()) {
    std::unordered_set<std::string> taken(handler_forms);
    for (const std::string& var : vars) taken.insert(nfkc(var));
    for (long owner : groups.owner) {
      std::string name = owner < 0 ? "choice" : vars[static_cast<size_t>(owner)] + "_choice";
      while (is_reserved_member(name) || taken.count(nfkc(name)) != 0) name += '_';
      taken.insert(nfkc(name));
      out += "        self.";
      out += name;
      out += " = tk.StringVar(self, value='')\n";
      group_names.push_back(std::move(name));
    }
    out += '\n';
  }

  // Containers lie beneath every other widget, in element order among
  // themselves: the first is lowered, each later one lifted just above the
  // one before, named by its variable while that still holds it, else by
  // its place at the bottom of the root frame's stacking order.
  std::unordered_map<std::string, size_t> last_assigned;  // NFKC variable -> element
  long previous_container = -1;
  size_t containers = 0;
  std::set<std::string> handlers;  // byte order of UTF-8 = code point order
  for (size_t i = 0; i < n; ++i) {
    const GUIElement& e = *project.elements[i];
    ElementExtras extras;
    if (groups.group_of[i] >= 0) extras.group = group_names[static_cast<size_t>(groups.group_of[i])];
    const std::string form = nfkc(vars[i]);
    last_assigned[form] = i;
    if (widget_kind(e.type).container) {
      if (previous_container < 0) {
        extras.restack = ".lower()\n";
      } else {
        const size_t p = static_cast<size_t>(previous_container);
        if (last_assigned[nfkc(vars[p])] == p)
          extras.restack = ".lift(self." + vars[p] + ")\n";
        else
          extras.restack = ".lift(self.root_frame.winfo_children()[" + std::to_string(containers - 1) + "])\n";
      }
      previous_container = static_cast<long>(i);
      ++containers;
    }
    append_element(out, e, vars[i], element_handlers[i], handlers, extras);
  }

  if (!handlers.empty()) {
    out += STUB_RULE;
    out += "    # Auto-generated event stubs\n";
    out += STUB_RULE;
    for (const std::string& stub : handlers) {
      out += "    def ";
      out += stub;
      out += "(self):\n        pass\n\n";
    }
  }
  out += "\nif __name__ == '__main__':\n    ";
  out += class_name;
  out += "().mainloop()\n";
  return out;
}


}  // namespace quorvane
