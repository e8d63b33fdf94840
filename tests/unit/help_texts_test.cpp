#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/help_texts.h"
#include "core/model.h"

using namespace quorvane;

namespace {

// Splits a help text into its lines; every line must end with "\n".
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) {
      ADD_FAILURE() << "text does not end with a line feed: ..." << text.substr(start);
      out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

void expect_lines(const std::string& text, const std::vector<std::string>& expected) {
  std::vector<std::string> got = split_lines(text);
  EXPECT_EQ(got.size(), expected.size());
  for (size_t i = 0; i < std::min(got.size(), expected.size()); ++i)
    EXPECT_EQ(got[i], expected[i]) << "line " << (i + 1);
  EXPECT_EQ(text.back(), '\n');
}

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

const std::vector<std::string> TEMPLATES = {
    "Widget Templates",
    "================",
    "",
    "Button",
    "------",
    "Clickable action trigger. Typically used to execute commands.",
    "",
    "Default Properties:",
    "  text = 'Button'",
    "  command = ''",
    "",
    "Label",
    "-----",
    "Static text display element.",
    "",
    "Default Properties:",
    "  text = 'Label'",
    "",
    "Entry",
    "-----",
    "Single-line text input field.",
    "",
    "Default Properties:",
    "  placeholder = ''",
    "",
    "Text",
    "----",
    "Multi-line text input or display area.",
    "",
    "Default Properties:",
    "  text = ''",
    "",
    "Frame",
    "-----",
    "Container used for grouping widgets.",
    "",
    "No default properties.",
    "",
    "Checkbutton",
    "-----------",
    "Boolean toggle input.",
    "",
    "Default Properties:",
    "  text = 'Option'",
    "",
    "Radiobutton",
    "-----------",
    "Single selection option within a group.",
    "",
    "Default Properties:",
    "  text = 'Choice'",
    "",
};

const std::string NO_DEFAULT = std::string("  Default: ") + HELP_NO_DEFAULT_MARKER;

const std::vector<std::string> PROJECT_SCHEMA = {
    "Project Dataclass Schema",
    "=========================",
    "",
    "title",
    "  Type   : str",
    "  Default: Quorvane Project",
    "",
    "version",
    "  Type   : str",
    "  Default: 0.2.0-Basic",
    "",
    "author",
    "  Type   : str",
    "  Default: ",
    "",
    "description",
    "  Type   : str",
    "  Default: ",
    "",
    "priority",
    "  Type   : str",
    "  Default: Normal",
    "",
    "theme",
    "  Type   : str",
    "  Default: dark",
    "",
    "canvas_w",
    "  Type   : int",
    "  Default: 1200",
    "",
    "canvas_h",
    "  Type   : int",
    "  Default: 800",
    "",
    "elements",
    "  Type   : List[GUIElement]",
    NO_DEFAULT,
    "",
};

const std::vector<std::string> ELEMENT_SCHEMA = {
    "GUIElement Dataclass Schema",
    "============================",
    "",
    "id",
    "  Type   : str",
    NO_DEFAULT,
    "",
    "type",
    "  Type   : str",
    NO_DEFAULT,
    "",
    "name",
    "  Type   : str",
    "  Default: ",
    "",
    "tags",
    "  Type   : List[str]",
    NO_DEFAULT,
    "",
    "x",
    "  Type   : int",
    "  Default: 20",
    "",
    "y",
    "  Type   : int",
    "  Default: 20",
    "",
    "w",
    "  Type   : int",
    "  Default: 120",
    "",
    "h",
    "  Type   : int",
    "  Default: 32",
    "",
    "props",
    "  Type   : Dict[str, Any]",
    NO_DEFAULT,
    "",
    "parent_id",
    "  Type   : Optional[str]",
    "  Default: None",
    "",
};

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

TEST(HelpTexts, GeneratedTextsLineByLine) {
  expect_lines(help_templates_text(), TEMPLATES);
  expect_lines(help_project_schema_text(), PROJECT_SCHEMA);
  expect_lines(help_element_schema_text(), ELEMENT_SCHEMA);
}

TEST(HelpTexts, SpecialCharactersAreUtf8) {
  EXPECT_NE(help_overview_text().find("Quorvane \xE2\x80\x94 Basic"), std::string::npos);  // EM DASH
  EXPECT_NE(help_overview_text().find("\n\xE2\x80\xA2 Provide"), std::string::npos);       // BULLET
  EXPECT_NE(help_getting_started_text().find("Project \xE2\x86\x92 Render"), std::string::npos);  // ARROW
  EXPECT_NE(help_version_text().find("\n\xE2\x9C\x94 Create\n"), std::string::npos);  // HEAVY CHECK MARK
}

TEST(HelpTexts, VersionIsTheHelpWindowsOwn) {
  EXPECT_STREQ(HELP_VERSION, "0.2.0-basic");
  EXPECT_NE(Project().version, HELP_VERSION);  // the project default has a capital B
  EXPECT_EQ(split_lines(help_overview_text())[2], "Version: 0.2.0-basic");
  EXPECT_EQ(split_lines(help_version_text())[5], "Build: 0.2.0-basic");
}

TEST(HelpTexts, TabsInOrder) {
  const std::vector<std::string> labels = {"Overview",       "Getting Started", "Workflow",          "Widget Templates",
                                           "Project Schema", "Element Schema",  "Known Limitations", "Version"};
  ASSERT_EQ(HELP_TABS.size(), labels.size());
  std::string (*const texts[])() = {help_overview_text,       help_getting_started_text, help_workflow_text,
                                    help_templates_text,      help_project_schema_text,  help_element_schema_text,
                                    help_limitations_text,    help_version_text};
  for (size_t i = 0; i < labels.size(); ++i) {
    EXPECT_EQ(HELP_TABS[i].label, labels[i]);
    EXPECT_EQ(HELP_TABS[i].text, texts[i]) << labels[i];
  }
}
