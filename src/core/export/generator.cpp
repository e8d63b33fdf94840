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
#include "core/export/script_names.h"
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
    // The unfocused edges: "clam" draws entry and button borders in a grey
    // that fades on a white window (2.8:1), and a text widget's solid border
    // in black, which vanishes on the dark one; its highlight ring becomes
    // the edge. One mid grey reads at 3:1 or more on both palettes' window,
    // field and face colours.
    "    style.configure('TEntry', bordercolor='#808080')\n"
    "    style.configure('TButton', bordercolor='#808080')\n"
    "    root.option_add('*Text.highlightBackground', '#808080')\n"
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

  // Names first: each element's variable and each Button's handler.
  const size_t n = project.elements.size();
  const ScriptNames names = script_names(project);
  const std::vector<std::string>& vars = names.vars;
  const std::vector<std::string>& element_handlers = names.handlers;
  const std::unordered_set<std::string>& handler_forms = names.handler_forms;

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
  // one before.
  long previous_container = -1;
  std::set<std::string> handlers;  // byte order of UTF-8 = code point order
  for (size_t i = 0; i < n; ++i) {
    const GUIElement& e = *project.elements[i];
    ElementExtras extras;
    if (groups.group_of[i] >= 0) extras.group = group_names[static_cast<size_t>(groups.group_of[i])];
    if (widget_kind(e.type).container) {
      if (previous_container < 0)
        extras.restack = ".lower()\n";
      else
        extras.restack = ".lift(self." + vars[static_cast<size_t>(previous_container)] + ")\n";
      previous_container = static_cast<long>(i);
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
