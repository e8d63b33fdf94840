/*
 * Collects the menus' labels, words the help's numbered steps, and fills in the export commands,
 * each pairing its chooser texts with a function that turns a project into the document's text.
 */
#include "core/menu_commands.h"

#include <algorithm>

#include "core/context_export.h"
#include "core/generator.h"
#include "core/json.h"

namespace quorvane {

std::vector<std::string_view> menu_names() {
  std::vector<std::string_view> out;
  for_each_menu_row([&](const auto& row) {
    // Separator rows carry a menu label too, so they pass through the same test; a label is added
    // only at its first row.
    if (std::find(out.begin(), out.end(), row.menu) == out.end()) out.push_back(row.menu);
  });
  return out;
}

// Step 7 with "to generate code", menu "File" and label "Export Python..." gives "7. Use File →
// Export Python to generate code."
std::string help_step_line(const HelpStep& step, std::string_view menu, std::string_view label) {
  // The help names an entry as the menu shows it, without the "..." that
  // says a dialog follows.
  if (label.ends_with("...")) label.remove_suffix(3);
  std::string out = std::to_string(step.step) + ". Use ";
  out += menu;
  out += " \u2192 ";
  out += label;
  out += ' ';
  out += step.purpose;
  out += '.';
  return out;
}

const FileExport PYTHON_EXPORT = {
    .chooser_title = "Export Python",
    .extension = ".py",
    .file_types = {{{"Python", "*.py"}, {"All files", "*.*"}}},
    .document = [](const Project& p) { return export_python(p, "App"); },
    .status = "Exported: ",
    .done_title = "Export complete",
    .done_message = "Python export generated successfully.",
};

// Without a done_title no box follows the export.
const FileExport GPT_TEXT_EXPORT = {
    .chooser_title = "Export GPT Context (Text)",
    .extension = ".txt",
    .file_types = {{{"Text File", "*.txt"}, {}}},
    .document = gpt_text_context,
    .status = "GPT text context exported: ",
};

const FileExport GPT_JSON_EXPORT = {
    .chooser_title = "Export GPT Context (JSON)",
    .extension = ".json",
    .file_types = {{{"JSON File", "*.json"}, {}}},
    .document = [](const Project& p) { return dump_json(gpt_json_context(p)); },
    .status = "GPT JSON context exported: ",
};

}  // namespace quorvane
