#include <signal.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

#include "ui/app.h"
#include "core/io_project.h"
#include "core/recovery.h"

namespace quorvane {

namespace {

// "16 Dec 2026 14:02", in local time.
std::string when(std::int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  char text[64] = "";
  if (localtime_r(&t, &local)) std::strftime(text, sizeof text, "%d %b %Y %H:%M", &local);
  std::string out = text;
  if (out.size() > 1 && out[0] == '0') out.erase(0, 1);
  return out;
}

std::string file_name(const std::optional<std::string>& path) {
  if (!path || path->empty()) return "untitled";
  std::string name = std::filesystem::path(*path).filename().string();
  return name.empty() ? *path : name;
}

}  // namespace

void QuorvaneApp::_keep_unsaved_work() noexcept {
  if (!dirty || !project) return;
  try {
    std::string copy = write_recovery_copy(*project, current_file, disk_stamp);
    tk::report_failure("unsaved work kept in " + copy);
  } catch (const std::exception& e) {
    tk::report_failure(std::string("cannot keep unsaved work: ") + e.what());
  } catch (...) {
    tk::report_failure("cannot keep unsaved work");
  }
}

void QuorvaneApp::keep_work_when_ended() {
  // Logging out, shutting down or a terminal closing end the program from
  // outside: the work that Quit would have asked about is kept first.
  tk::on_signals({SIGTERM, SIGHUP, SIGINT}, [this](int sig) {
    _keep_unsaved_work();
    tk::end_by_signal(sig);
  });
  tk::on_x_connection_lost([this] { _keep_unsaved_work(); });
}

void QuorvaneApp::offer_recovery_when_shown() {
  // From a timer of the event loop, not an idle callback: Tk maps the window
  // from idle callbacks of its own, and a question asked inside one of them
  // would wait under Tk's own wait for the window.
  auto check = std::make_shared<std::string>();
  *check = _command(
      [this, check] {
        if (!alive()) return;
        if (ip_->call({"winfo", "viewable", "."}).str() != "1") {
          ip_->call({"after", 50, tk::Obj::list({*check})});
          return;
        }
        offer_recovery();
      },
      "offer_recovery");
  ip_->call({"after", 0, tk::Obj::list({*check})});
}

void QuorvaneApp::offer_recovery() {
  std::vector<std::string> notices;
  std::vector<RecoveryCopy> copies = list_recovery_copies(&notices);
  // Said once: what others put in the way is passed over, never opened.
  if (!notices.empty())
    _set_status("Unsaved work: " + notices.front() +
                (notices.size() > 1 ? " (and " + std::to_string(notices.size() - 1) + " more)" : ""));
  for (const RecoveryCopy& copy : copies) {
    if (!alive()) return;
    std::optional<RecoveryClaim> claim = RecoveryClaim::take(copy);
    if (!claim) continue;  // another program has it
    std::unique_ptr<Project> loaded;
    // A copy that cannot be read is reported and stays for a later start.
    if (!_attempt_on_file("Open failed", "open", copy.path,
                          [&] { loaded = std::make_unique<Project>(load_project(copy.path)); }))
      continue;
    const std::string name = file_name(copy.original);
    const std::string answer =
        _message_box("yesno", "question", "Unsaved work",
                     "Unsaved work of " + name + " from " + when(copy.time) +
                         " was kept when Quorvane was ended. Open it?");
    if (answer == "no") {
      remove_recovery_copy(copy);
      continue;
    }
    if (answer != "yes") return;  // no answer (the window went): keep them all
    if (!_maybe_save()) return;
    if (!_show_project(loaded)) continue;
    remove_recovery_copy(copy);
    // Save writes where the user meant, and asks first when that file has
    // changed since the ended program read or wrote it, or when there is a
    // file there that the copy has no stamp of: a copy never overwrites a
    // file unasked.
    if (copy.original && !copy.original->empty())
      current_file = copy.original;
    else
      current_file.reset();
    disk_stamp = copy.stamp;
    if (!disk_stamp && current_file && file_stamp(*current_file)) disk_stamp = FileStamp{};  // matches no file
    dirty = true;
    _refresh_title();
    _set_status("Recovered: unsaved work of " + name);
  }
}

}  // namespace quorvane
