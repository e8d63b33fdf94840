/*
 * Checks the text pages of a help window against the wording, layout and tab order they must have.
 * Fixed pages are compared line by line with string lists written out here, while the template and
 * schema pages are walked alongside the tables that list widget kinds and fields, so a new table
 * row needs a matching block in the text. Both routes start by cutting a page into lines with
 * split_lines, and the schema checks build a list of wanted lines that goes through the same
 * comparison as the fixed pages. The remaining tests pin the UTF-8 bytes, the version string and
 * the function behind each tab.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/project/field_rows.h"
#include "core/export/help_texts.h"
#include "core/project/model.h"
#include "core/project/widget_kinds.h"

using namespace quorvane;

namespace {

// Splits a help text into its lines; every line must end with "\n".
std::vector<std::string> split_lines(const std::string& text) {
  // The line feed ends a line instead of separating two, so "a\n\nb\n" gives "a", "", "b" with no
  // empty entry after the last feed. Empty text gives an empty list.
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      // The failure is non-fatal and the unfinished tail is still kept, so the caller can go on
      // and compare it.
      ADD_FAILURE() << "text does not end with a line feed: ..." << text.substr(start);
      out.push_back(text.substr(start));
      // Leaving here matters: npos + 1 wraps round to 0, which would restart the scan from the
      // beginning for ever.
      break;
    }
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

// A wrong line count does not stop the comparison. The loop runs over the shorter of the two
// lists, so a missing or extra line is reported together with the first lines that shifted because
// of it. Line numbers in the messages count from 1.
void expect_lines(const std::string& text, const std::vector<std::string>& expected) {
  std::vector<std::string> got = split_lines(text);
  EXPECT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < std::min(got.size(), expected.size()); ++i)
    EXPECT_EQ(got[i], expected[i]) << "line " << (i + 1);
  EXPECT_EQ(text.back(), '\n');
}

const std::string NO_DEFAULT = std::string("  Default: ") + HELP_NO_DEFAULT_MARKER;

// The leading empty string stands for a blank first line in the page. The version test reads index
// 2 of this page, so adding a line above "Version:" means changing that index too.
const std::vector<std::string> OVERVIEW = {
    "",
    "Quorvane — Basic / Lite Edition",
    "Version: 0.2.0-basic",
    "",
    "Quorvane is a structured Tkinter GUI builder designed to:",
    "",
    "• Provide deterministic visual layout editing",
    "• Maintain a clean internal data model",
    "• Export readable Python code",
    "• Generate GPT-friendly project context",
    "• Encourage structured GUI design habits",
    "",
    "This Basic version focuses on stability, clarity, and learning.",
    "",
    "All layout is absolute positioning.",
    "Snap-to-grid is enabled by default.",
};

const std::vector<std::string> GETTING_STARTED = {
    "",
    "Getting Started",
    "===============",
    "",
    "1. Select a widget type from the Palette.",
    "2. Click on the design surface to place it.",
    "3. Drag the widget to reposition (snap-to-grid active).",
    "4. Use the Inspector to edit properties.",
    "5. Press Delete to remove selected widget.",
    "6. Use Project → Render View to preview.",
    "7. Use File → Export Python to generate code.",
    "8. Save project as JSON to preserve state.",
    "",
    "The Inspector displays contextual help when editing fields.",
};

const std::vector<std::string> WORKFLOW = {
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
};

// The worked example of one template block, as the window shows it.
const std::vector<std::string> BUTTON_TEMPLATE = {
    "Button",
    "------",
    "Clickable action trigger. Typically used to execute commands.",
    "",
    "Default Properties:",
    "  text = 'Button'",
    "  command = ''",
    "",
};

// The defaults the schemas print for the fields the design gives them.
const std::map<std::string, std::string> SCHEMA_DEFAULTS = {
    {"title", "Quorvane Project"}, {"version", "0.2.0-Basic"}, {"author", ""},   {"description", ""},
    {"priority", "Normal"},        {"theme", "dark"},          {"canvas_w", "1200"}, {"canvas_h", "800"},
    {"name", ""},                  {"x", "20"},                {"y", "20"},      {"w", "120"},
    {"h", "32"},                   {"parent_id", "None"},
};

// A schema text: its heading, underlined one sign longer, then one block per
// row of the field table, in file order.
template <class Spec, size_t N>
void expect_schema(const std::string& text, const std::string& title, const Spec (&rows)[N]) {
  // The underline is one sign longer than the heading: the 24 characters of "Project Dataclass
  // Schema" get 25 signs. Each row then adds four lines (name, type, default, blank), so the
  // default line of row i, counted from 0, sits at index 5 + 4 * i.
  std::vector<std::string> want = {title, std::string(title.size() + 1, '='), ""};
  for (const Spec& f : rows) {
    std::string name(f.name);
    want.push_back(name);
    want.push_back("  Type   : " + std::string(f.schema_type));
    auto given = SCHEMA_DEFAULTS.find(name);
    // Three cases, in this order. A row without a schema default must show the marker, even if its
    // name is in SCHEMA_DEFAULTS. A row whose name is in the map must show the map's value. For
    // the rest, the line is copied from the text under test, so its wording is not checked, just
    // that a line exists there; want.size() is the index of the line about to be added, 5 for the
    // first row.
    if (!f.schema_default) want.push_back(NO_DEFAULT);
    else if (given != SCHEMA_DEFAULTS.end()) want.push_back("  Default: " + given->second);
    else want.push_back(split_lines(text).at(want.size()));  // a field the design gives no default
    want.push_back("");
  }
  expect_lines(text, want);
}

const std::vector<std::string> LIMITATIONS = {
    "",
    "Known Limitations (Basic Edition)",
    "=================================",
    "",
    "• Absolute positioning only",
    "• No nested containers",
    "• No alignment guides",
    "• No visual grid overlay",
    "• No undo/redo stack",
    "• No layout validation engine",
    "• No automatic event stub enforcement",
    "",
    "These limitations are intentional to preserve stability.",
};

// "Build:" is at index 5, which the version test reads directly, so lines added above it move that
// index.
const std::vector<std::string> VERSION = {
    "",
    "Version Information",
    "===================",
    "",
    "Quorvane",
    "Build: 0.2.0-basic",
    "",
    "This is the Basic / Lite stable baseline.",
    "",
    "Declared stable editing loop:",
    "✔ Create",
    "✔ Move",
    "✔ Delete",
    "✔ Save",
    "✔ Load",
    "✔ Render",
    "✔ Export",
    "",
    "Future versions may introduce:",
    "• Nested containers",
    "• Alignment guides",
    "• Validation engine",
    "• Template expansion",
    "• Undo/Redo",
};

}  // namespace

TEST(HelpTexts, FixedTextsLineByLine) {
  expect_lines(help_overview_text(), OVERVIEW);
  expect_lines(help_getting_started_text(), GETTING_STARTED);
  expect_lines(help_workflow_text(), WORKFLOW);
  expect_lines(help_limitations_text(), LIMITATIONS);
  expect_lines(help_version_text(), VERSION);
}

// The generated texts follow the tables: one block per row, each laid out as
// the worked example.
TEST(HelpTexts, GeneratedTextsFollowTheTables) {
  std::vector<std::string> templates = split_lines(help_templates_text());
  // Guards the iterator range below: 3 heading lines plus the 8 lines of the Button block need at
  // least 11 lines.
  ASSERT_GE(templates.size(), 3u + BUTTON_TEMPLATE.size());
  EXPECT_EQ(templates[0], "Widget Templates");
  EXPECT_EQ(templates[1], "================");
  EXPECT_EQ(templates[2], "");
  // Compares the first block with literal text, which also fixes Button as the first kind shown.
  // The loop below starts again at index 3 and checks this block a second time, now against its
  // table row.
  EXPECT_EQ(std::vector<std::string>(templates.begin() + 3, templates.begin() + 3 + BUTTON_TEMPLATE.size()),
            BUTTON_TEMPLATE);
  size_t at = 3;
  for (const WidgetKind& k : WIDGET_KINDS) {
    // Adds the widget type to each failure message inside the loop, since the line index alone
    // would not tell which block is wrong.
    SCOPED_TRACE(std::string(k.type));
    // Covers the five lines every block has before its properties: type, dashes, description,
    // blank and the properties heading or its "No default properties." substitute. Property lines
    // and the closing blank vary in position, so they use at(), which throws instead of reading
    // past the end. A block takes 6 lines plus one per property, so Button with two takes 8 and
    // leaves the index at 11.
    ASSERT_LT(at + 4, templates.size());
    EXPECT_EQ(templates[at++], k.type);
    EXPECT_EQ(templates[at++], std::string(k.type.size(), '-'));
    EXPECT_EQ(templates[at++], k.help_description);
    EXPECT_EQ(templates[at++], "");
    if (k.help_props.empty()) {
      EXPECT_EQ(templates[at++], "No default properties.");
    } else {
      EXPECT_EQ(templates[at++], "Default Properties:");
      for (const KindProperty& p : k.help_props)
        EXPECT_EQ(templates.at(at++), "  " + std::string(property(p.id).key) + " = '" + std::string(p.value) + "'");
    }
    EXPECT_EQ(templates.at(at++), "");
  }
  // The index must land exactly on the end, which catches extra blocks or lines after the last
  // table row.
  EXPECT_EQ(at, templates.size());

  expect_schema(help_project_schema_text(), "Project Dataclass Schema", PROJECT_FIELD_SPECS);
  expect_schema(help_element_schema_text(), "GUIElement Dataclass Schema", ELEMENT_FIELD_SPECS);
  // Every field the design gives a default is in a table.
  for (const auto& [name, value] : SCHEMA_DEFAULTS) {
    // expect_schema looks up defaults by the names found in the tables, so a misspelt or outdated
    // entry in the map would go unnoticed there. This loop goes the other way, from map to tables,
    // and accepts a match in either one.
    bool found = element_field(name) != nullptr;
    for (const ProjectFieldSpec& f : PROJECT_FIELD_SPECS) found |= f.name == name;
    EXPECT_TRUE(found) << name;
  }
}

// The bytes are spelled as escapes so that the check does not depend on how this source file is
// encoded, unlike the lists above, which hold the characters themselves. The space after an escape
// also ends it: in "\x94 Create" the C is a hex digit and would otherwise be read as part of the
// number.
TEST(HelpTexts, SpecialCharactersAreUtf8) {
  EXPECT_NE(help_overview_text().find("Quorvane \xE2\x80\x94 Basic"), std::string::npos);  // EM DASH
  EXPECT_NE(help_overview_text().find("\n\xE2\x80\xA2 Provide"), std::string::npos);       // BULLET
  EXPECT_NE(help_getting_started_text().find("Project \xE2\x86\x92 Render"), std::string::npos);  // ARROW
  EXPECT_NE(help_version_text().find("\n\xE2\x9C\x94 Create\n"), std::string::npos);  // HEAVY CHECK MARK
}

TEST(HelpTexts, VersionIsTheHelpWindowsOwn) {
  // Compares the characters, not the addresses of the two strings.
  EXPECT_STREQ(HELP_VERSION, "0.2.0-basic");
  EXPECT_NE(Project().version, HELP_VERSION);  // the project default has a capital B
  EXPECT_EQ(split_lines(help_overview_text())[2], "Version: 0.2.0-basic");
  EXPECT_EQ(split_lines(help_version_text())[5], "Build: 0.2.0-basic");
}

TEST(HelpTexts, TabsInOrder) {
  const std::vector<std::string> labels = {"Overview",       "Getting Started", "Workflow",          "Widget Templates",
                                           "Project Schema", "Element Schema",  "Known Limitations", "Version"};
  // Fatal on purpose, because the loop indexes HELP_TABS by the length of the label list.
  ASSERT_EQ(HELP_TABS.size(), labels.size());
  // Runs parallel to the labels, so a new or moved tab has to change at the same position in both
  // lists.
  std::string (*const texts[])() = {help_overview_text,       help_getting_started_text, help_workflow_text,
                                    help_templates_text,      help_project_schema_text,  help_element_schema_text,
                                    help_limitations_text,    help_version_text};
  for (size_t i = 0; i < labels.size(); ++i) {
    EXPECT_EQ(HELP_TABS[i].label, labels[i]);
    // Compares function addresses, so no page is built here; a tab wired to the wrong page fails
    // even when its label is right.
    EXPECT_EQ(HELP_TABS[i].text, texts[i]) << labels[i];
  }
}
