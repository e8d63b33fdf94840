#include "ui/app.h"
#include "core/context_export.h"
#include "core/file_io.h"
#include "core/generator.h"
#include "core/json.h"

namespace quorvane {

void QuorvaneApp::file_export_python() {
  std::string path = _ask_save_file("Export Python", ".py", {{"Python", "*.py"}, {"All files", "*.*"}});
  if (path.empty()) return;
  // The text is complete before the file is touched.
  if (!_attempt_on_file("Export failed", "export", path, [&] { write_file_replace(path, export_python(*project, "App")); }))
    return;
  _set_status("Exported: " + path);
  _message_box("ok", "info", "Export complete", "Python export generated successfully.");
}

// A context export that fails shows "Export failed" as Export Python does;
// the status line changes only once the file is written.
void QuorvaneApp::export_gpt_text() {
  std::string path = _ask_save_file("Export GPT Context (Text)", ".txt", {{"Text File", "*.txt"}});
  if (path.empty()) return;
  if (!_attempt_on_file("Export failed", "export", path, [&] { write_file_replace(path, gpt_text_context(*project)); }))
    return;
  _set_status("GPT text context exported: " + path);
}

void QuorvaneApp::export_gpt_json() {
  std::string path = _ask_save_file("Export GPT Context (JSON)", ".json", {{"JSON File", "*.json"}});
  if (path.empty()) return;
  if (!_attempt_on_file("Export failed", "export", path,
                        [&] { write_file_replace(path, dump_json(gpt_json_context(*project))); }))
    return;
  _set_status("GPT JSON context exported: " + path);
}

}  // namespace quorvane
