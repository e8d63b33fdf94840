/*
 * Builds the help window's texts, one function per tab, as strings whose lines all end in a
 * newline. Fixed texts go through lines(), while the template and schema texts are generated from
 * the model's tables, with heading() drawing the underlines. Getting Started mixes the two: fixed
 * steps are merged with steps worded from the menu table. HELP_TABS pairs labels with these
 * functions, which keep no state between calls.
 */
#include "core/export/help_texts.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "core/export/menu_commands.h"
#include "core/project/model.h"
#include "core/text/text_rules.h"

namespace quorvane {

// Shown by both the Overview text (after "Version: ") and the Version text (after "Build: "), so
// one edit here changes the two together.
const char* const HELP_VERSION = "0.2.0-basic";
const char* const HELP_NO_DEFAULT_MARKER = "(no plain default)";

namespace {

// An empty item still gets its newline, so "" in a list is how the texts make a blank line.
std::string lines(std::initializer_list<std::string_view> list) {
  std::string out;
  for (std::string_view l : list) {
    out += l;
    out += '\n';
  }
  return out;
}

// The heading line and its underline, one sign per character of the heading.
void heading(std::string& out, std::string_view text, char sign, size_t extra = 0) {
  out += text;
  out += '\n';
  // Counts code points rather than UTF-8 bytes, since a non-ASCII character would otherwise add
  // two to four signs. "Widget Templates" gets 16 signs; with extra = 1, "Project Dataclass
  // Schema" (24 characters) gets 25.
  out.append(utf8_to_u32(text).size() + extra, sign);
  out += '\n';
}

std::string schema_text(std::string_view title, const std::vector<FieldSchema>& fields) {
  std::string out;
  // The underline is one sign longer than the heading.
  heading(out, title, '=', 1);
  out += '\n';
  for (const auto& f : fields) {
    out += f.name + "\n";
    out += "  Type   : " + f.type_text + "\n";
    // The marker stands only for an absent default; a default that is present but empty leaves
    // nothing after the colon.
    out += "  Default: " + (f.default_text ? *f.default_text : std::string(HELP_NO_DEFAULT_MARKER)) + "\n";
    out += '\n';
  }
  return out;
}

}  // namespace

std::string help_overview_text() {
  // The list holds views, and the version line is a temporary string. It lives until the end of
  // this full expression, so lines() can still read it; storing the list in a variable first would
  // leave that view dangling.
  return lines({
      "",
      "Quorvane \u2014 Basic / Lite Edition",
      std::string("Version: ") + HELP_VERSION,
      "",
      "Quorvane is a structured Tkinter GUI builder designed to:",
      "",
      "\u2022 Provide deterministic visual layout editing",
      "\u2022 Maintain a clean internal data model",
      "\u2022 Export readable Python code",
      "\u2022 Generate GPT-friendly project context",
      "\u2022 Encourage structured GUI design habits",
      "",
      "This Basic version focuses on stability, clarity, and learning.",
      "",
      "All layout is absolute positioning.",
      "Snap-to-grid is enabled by default.",
  });
}

// The int is only the sort key and the printed number is part of the text, so both must be changed
// together. Numbers 6 and 7 are absent here because menu rows supply them.
std::string help_getting_started_text() {
  // The steps that name a menu entry come from its row of the menu table.
  std::vector<std::pair<int, std::string>> steps = {
      {1, "1. Select a widget type from the Palette."},
      {2, "2. Click on the design surface to place it."},
      {3, "3. Drag the widget to reposition (snap-to-grid active)."},
      {4, "4. Use the Inspector to edit properties."},
      {5, "5. Press Delete to remove selected widget."},
      {8, "8. Save project as JSON to preserve state."},
  };
  // Rows with step 0, separators among them, are skipped. Table order adds 7 (Export Python)
  // before 6 (Render View), which is why a sort follows.
  for (const MenuRow& row : menu_rows())
    if (row.help.step) steps.emplace_back(row.help.step, help_step_line(row));
  // Puts 6 and 7 between 5 and 8. With equal numbers the stable sort keeps a fixed step ahead of a
  // menu step, and nothing renumbers the steps.
  std::stable_sort(steps.begin(), steps.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out = lines({"", "Getting Started", "===============", ""});
  for (const auto& [n, line] : steps) out += line + "\n";
  out += lines({"", "The Inspector displays contextual help when editing fields."});
  return out;
}

// The underlines in the fixed texts are typed by hand, so a changed heading needs its underline
// adjusted too; heading() is not involved.
std::string help_workflow_text() {
  return lines({
      "",
      "Workflow Model",
      "==============",
      "",
      "Quorvane operates on a model-driven architecture.",
      "",
      "Project Model",
      "-------------",
      "The Project dataclass is the single source of truth.",
      "",
      "Editor Surface",
      "--------------",
      "Visual widgets reflect the model state.",
      "",
      "Inspector",
      "---------",
      "Edits modify the model, not the live widget directly.",
      "",
      "Export",
      "------",
      "Exported Python code is generated from the model.",
      "",
      "Render View",
      "-----------",
      "Preview runs generated code in memory.",
      "",
      "This separation ensures deterministic behavior.",
  });
}

std::string help_templates_text() {
  std::string out;
  heading(out, "Widget Templates", '=');
  out += '\n';
  for (const auto& t : WIDGET_TEMPLATES) {
    heading(out, t.type, '-');
    out += t.description + "\n\n";
    // A template without properties gets a sentence instead of an empty list. Either way a blank
    // line closes the block and separates it from the next type's heading.
    if (t.props.empty()) {
      out += "No default properties.\n";
    } else {
      out += "Default Properties:\n";
      for (const auto& [key, value] : t.props) out += "  " + key + " = '" + value + "'\n";
    }
    out += '\n';
  }
  return out;
}

std::string help_project_schema_text() { return schema_text("Project Dataclass Schema", PROJECT_FIELDS); }

std::string help_element_schema_text() { return schema_text("GUIElement Dataclass Schema", ELEMENT_FIELDS); }

std::string help_limitations_text() {
  return lines({
      "",
      "Known Limitations (Basic Edition)",
      "=================================",
      "",
      "\u2022 Absolute positioning only",
      "\u2022 No nested containers",
      "\u2022 No alignment guides",
      "\u2022 No visual grid overlay",
      "\u2022 No undo/redo stack",
      "\u2022 No layout validation engine",
      "\u2022 No automatic event stub enforcement",
      "",
      "These limitations are intentional to preserve stability.",
  });
}

std::string help_version_text() {
  return lines({
      "",
      "Version Information",
      "===================",
      "",
      "Quorvane",
      std::string("Build: ") + HELP_VERSION,
      "",
      "This is the Basic / Lite stable baseline.",
      "",
      "Declared stable editing loop:",
      "\u2714 Create",
      "\u2714 Move",
      "\u2714 Delete",
      "\u2714 Save",
      "\u2714 Load",
      "\u2714 Render",
      "\u2714 Export",
      "",
      "Future versions may introduce:",
      "\u2022 Nested containers",
      "\u2022 Alignment guides",
      "\u2022 Validation engine",
      "\u2022 Template expansion",
      "\u2022 Undo/Redo",
  });
}

// Holds function pointers, not finished strings, so building this vector at program start doesn't
// run any text function or read the tables behind them.
const std::vector<HelpTab> HELP_TABS = {
    {"Overview", help_overview_text},
    {"Getting Started", help_getting_started_text},
    {"Workflow", help_workflow_text},
    {"Widget Templates", help_templates_text},
    {"Project Schema", help_project_schema_text},
    {"Element Schema", help_element_schema_text},
    {"Known Limitations", help_limitations_text},
    {"Version", help_version_text},
};

}  // namespace quorvane
