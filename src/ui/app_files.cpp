#include <filesystem>

#include "ui/app.h"
#include "core/project/file_io.h"
#include "core/project/io_project.h"

namespace quorvane {

namespace {
const QuorvaneApp::FileTypes PROJECT_TYPES = {{"Quorvane Project", "*.json"}, {"All files", "*.*"}};
}

bool QuorvaneApp::_maybe_save() {
  if (!dirty) return true;
  std::string answer = _message_box("yesnocancel", "question", "Unsaved changes", "Save changes?");
  if (answer == "yes") return file_save();
  if (answer == "no") {
    _drop_unsaved_work();
    return true;
  }
  return false;  // cancel, or the box closed
}

void QuorvaneApp::file_new() {
  if (!_maybe_save()) return;
  _hand_change_to_keeper();
  auto fresh = std::make_unique<Project>("Quorvane Project", project->theme);
  // The surface drops its widgets (and the inspector its element) before the
  // old project goes.
  editor->project = fresh.get();
  editor->rebuild_from_project();
  project = std::move(fresh);
  current_file.reset();
  disk_stamp.reset();
  dirty = false;
  _drop_recovery_copy();
  _refresh_title();
  _set_status("New project");
}

void QuorvaneApp::file_open() {
  if (!_maybe_save()) return;
  std::string path;
  if (!_attempt("Open failed", [] { return std::string("not enough memory to open a file"); },
                [&] { path = _ask_open_file("Open Quorvane project", PROJECT_TYPES); }) ||
      path.empty())
    return;
  _hand_change_to_keeper();  // a change made while the chooser was open
  // Taken before the read: a change made while it runs shows at the next Save.
  const std::optional<FileStamp> stamp = file_stamp(path);
  std::unique_ptr<Project> loaded;
  if (!_attempt_on_file("Open failed", "open", path, [&] { loaded = std::make_unique<Project>(load_project(path)); }))
    return;
  if (!_show_project(loaded)) return;
  current_file = path;
  disk_stamp = stamp;
  dirty = false;
  _drop_recovery_copy();
  _refresh_title();
  _set_status("Opened: " + path);
}

bool QuorvaneApp::_show_project(std::unique_ptr<Project>& loaded) {
  try {
    editor->project = loaded.get();
    editor->rebuild_from_project();
  } catch (const std::exception& e) {
    // The surface could not show the new elements: keep the old project.
    editor->project = project.get();
    editor->rebuild_from_project();
    _show_error("Open failed", e.what());
    return false;
  }
  project = std::move(loaded);
  return true;
}

bool QuorvaneApp::file_save() {
  if (!current_file || current_file->empty()) return file_save_as();
  const std::string path = *current_file;
  if (disk_stamp && file_stamp(path) != disk_stamp) {
    // Another program changed, replaced or deleted the file since we last
    // read or wrote it: its work is not overwritten without a question.
    std::string name = std::filesystem::path(path).filename().string();
    if (name.empty()) name = path;
    if (_message_box("yesno", "warning", "File changed on disk",
                     name + " was changed on disk since it was opened. Overwrite it?") != "yes")
      return false;
  }
  _hand_change_to_keeper();
  if (!_attempt_on_file("Save failed", "save", path, [&] { save_project(path, *project); })) return false;
  disk_stamp = file_stamp(path);
  dirty = false;
  _drop_recovery_copy();
  _refresh_title();
  _set_status("Saved: " + path);
  return true;
}

bool QuorvaneApp::file_save_as() {
  std::string path;
  if (!_attempt("Save failed", [] { return std::string("not enough memory to save"); },
                [&] { path = _ask_save_file("Save Quorvane project", ".json", PROJECT_TYPES); }) ||
      path.empty())
    return false;
  current_file = path;
  disk_stamp.reset();  // the chooser has asked before replacing a file there
  return file_save();
}

}  // namespace quorvane
