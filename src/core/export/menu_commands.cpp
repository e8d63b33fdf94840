/*
 * Holds the menu as one constant table and answers queries on it: all rows, a row by name, the
 * distinct cascades and the help line of a row. Exporting rows carry a function pointer that turns
 * a project into the document's text; the file dialog and messages are only data here. Views and
 * references handed out point into static storage, so callers may keep them.
 */
#include "core/export/menu_commands.h"

#include <algorithm>
#include <stdexcept>

#include "core/export/context_export.h"
#include "core/export/generator.h"
#include "core/json/json.h"

namespace quorvane {

namespace {

// The wrapper gives export_python the one-parameter signature that the document pointer needs, as
// a default argument is not part of a function's type. Its exceptions pass through to the caller.
std::string python_document(const Project& p) { return export_python(p, "App"); }
std::string gpt_json_document(const Project& p) { return dump_json(gpt_json_context(p)); }

// Row order is menu order, and it also decides the order of menu_names(). Fields left out keep
// their defaults, so a row with only .menu is a separator, and one without .exports writes no
// document.
const MenuRow MENU_ROWS[] = {
    {.menu = "File", .label = "New", .name = "file_new"},
    {.menu = "File", .label = "Open...", .name = "file_open"},
    {.menu = "File", .label = "Save", .name = "file_save"},
    {.menu = "File", .label = "Save As...", .name = "file_save_as"},
    {.menu = "File"},
    {.menu = "File",
     .label = "Export Python...",
     .name = "file_export_python",
     .help = {7, "to generate code"},
     .exports = {.document = python_document,
                 .extension = ".py",
                 .file_types = {{{"Python", "*.py"}, {"All files", "*.*"}}},
                 .status = "Exported: ",
                 .done_title = "Export complete",
                 .done_message = "Python export generated successfully."}},
    {.menu = "File"},
    {.menu = "File", .label = "Quit", .name = "quit"},
    {.menu = "Project", .label = "Properties...", .name = "project_properties"},
    {.menu = "Project"},
    {.menu = "Project", .label = "Render View", .name = "render_view", .help = {6, "to preview"}},
    {.menu = "Project"},
    {.menu = "Project",
     .label = "Export GPT Context (Text)",
     .name = "export_gpt_text",
     .exports = {.document = gpt_text_context,
                 .extension = ".txt",
                 .file_types = {{{"Text File", "*.txt"}, {}}},
                 .status = "GPT text context exported: "}},
    {.menu = "Project",
     .label = "Export GPT Context (JSON)",
     .name = "export_gpt_json",
     .exports = {.document = gpt_json_document,
                 .extension = ".json",
                 .file_types = {{{"JSON File", "*.json"}, {}}},
                 .status = "GPT JSON context exported: "}},
    {.menu = "Help", .label = "Help & Reference", .name = "open_help"},
};

}  // namespace

std::string_view MenuRow::title() const {
  std::string_view out = label;
  // Only three ASCII dots at the end are cut: "Export Python..." becomes "Export Python", while
  // "Render View" stays whole. The label itself is not changed.
  if (out.ends_with("...")) out.remove_suffix(3);
  return out;
}

std::span<const MenuRow> menu_rows() { return MENU_ROWS; }

const MenuRow& menu_row(std::string_view name) {
  // Separators have an empty name, so without this check an empty name would return the first
  // separator instead of throwing.
  for (const MenuRow& row : MENU_ROWS)
    if (!row.separator() && row.name == name) return row;
  throw std::out_of_range("no menu entry runs " + std::string(name));
}

std::vector<std::string_view> menu_names() {
  std::vector<std::string_view> out;
  // The search keeps the first occurrence of each label, giving File, Project, Help.
  for (const MenuRow& row : MENU_ROWS)
    if (std::find(out.begin(), out.end(), row.menu) == out.end()) out.push_back(row.menu);
  return out;
}

// Meant for rows with a nonzero step, which the caller checks first. The Render View row gives "6.
// Use Project → Render View to preview."
std::string help_step_line(const MenuRow& row) {
  std::string out = std::to_string(row.help.step) + ". Use ";
  out += row.menu;
  out += " \u2192 ";
  out += row.title();
  out += ' ';
  out += row.help.purpose;
  out += '.';
  return out;
}

}  // namespace quorvane
