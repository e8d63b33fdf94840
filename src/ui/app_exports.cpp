#include "core/project/file_io.h"
#include "core/export/menu_commands.h"
#include "ui/app.h"

namespace quorvane {

void QuorvaneApp::file_export_python() { _export(menu_row("file_export_python")); }
void QuorvaneApp::export_gpt_text() { _export(menu_row("export_gpt_text")); }
void QuorvaneApp::export_gpt_json() { _export(menu_row("export_gpt_json")); }

// Every export fails as Export Python does ("Export failed"); the status line
// changes only once the file is written.
void QuorvaneApp::_export(const MenuRow& entry) {
  const ExportSteps& how = entry.exports;
  FileTypes types;
  for (const auto& [label, pattern] : how.file_types)
    if (!label.empty()) types.emplace_back(label, pattern);
  std::string path;
  if (!_attempt("Export failed", [] { return std::string("not enough memory to export"); },
                [&] { path = _ask_save_file(std::string(entry.title()), std::string(how.extension), types); }) ||
      path.empty())
    return;
  _hand_change_to_keeper();
  // The text is complete before the file is touched.
  if (!_attempt_on_file("Export failed", "export", path, [&] { write_file_replace(path, how.document(*project)); }))
    return;
  _set_status(std::string(how.status) + path);
  if (!how.done_title.empty())
    _message_box("ok", "info", std::string(how.done_title), std::string(how.done_message));
}

}  // namespace quorvane
