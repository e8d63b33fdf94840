#include "core/generator.h"

#include <iterator>
#include <set>
#include <stdexcept>
#include <unordered_set>
#include <vector>

#include "core/py_literals.h"
#include "core/py_names.h"
#include "core/themes_table.h"
#include "core/widget_kinds.h"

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

// The text a widget shows: its caption as the constructor's keyword (a type
// no row names shows the type's name), or the body of a text widget.
const PropertyKind TEXT_VALUE = {
    .name = "text",
    .live = LiveForm::Shown,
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
    },
};

// An option set after the widget is made, when present and truthy.
const PropertyKind CONFIGURED_AFTER_VALUE = {
    .name = "configured_after",
    .live = LiveForm::Option,
    .statements = [](ExportSite& s) {
      if (auto v = present_literal(s.value()))
        append_guarded_configure(s.out, s.var, s.property->py_keyword, *v);
    },
};

// A font description, which must be text: written as Tk's font tuple.
const PropertyKind FONT_VALUE = {
    .name = "font",
    .live = LiveForm::Option,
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
    },
};

// The method a widget that has a command calls: a stub of the window class.
const PropertyKind HANDLER_VALUE = {
    .name = "handler",
    .argument_after_options = true,
    .argument = [](ExportSite& s) {
      if (!s.kind.has_command()) return;
      if (const JsonValue* cmd = s.value(); cmd != nullptr && !cmd->is_string()) s.refuse("text", *cmd);
      s.out += ", ";
      s.out += s.property->py_keyword;
      s.out += "=self.";
      s.out += s.handler;
      s.handlers.insert(s.handler);
    },
};

namespace {

void append_element(std::string& out, const GUIElement& e, const std::string& var, const std::string& handler,
                    std::set<std::string>& handlers) {
  const WidgetKind& kind = widget_kind(e.type);
  ExportSite site{out, e, kind, var, handler, handlers};
  auto each_property = [&](auto&& write) {
    for (const PropertySpec& p : PROPERTIES) {
      if (p.py_keyword.empty()) continue;
      site.property = &p;
      write(*p.kind);
    }
  };

  out += "        self.";
  out += var;
  out += " = ";
  out += kind.py_class;
  out += "(self.root_frame";
  each_property([&](const PropertyKind& k) {
    if (k.argument && !k.argument_after_options) k.argument(site);
  });
  out += kind.py_options;
  if (kind.py_value_is_id) {
    out += ", value=";
    out += py_repr(e.id);
  }
  each_property([&](const PropertyKind& k) {
    if (k.argument && k.argument_after_options) k.argument(site);
  });
  out += ")\n";
  if (kind.py_starts_clear) {
    out += "        self.";
    out += var;
    out += ".state(['!alternate'])\n";
  }
  each_property([&](const PropertyKind& k) {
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

  std::set<std::string> handlers;  // byte order of UTF-8 = code point order
  for (size_t i = 0; i < n; ++i) append_element(out, *project.elements[i], vars[i], element_handlers[i], handlers);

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
