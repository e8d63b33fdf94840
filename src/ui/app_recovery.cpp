#include <signal.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <new>
#include <string>

#include "ui/app.h"
#include "core/project/file_io.h"
#include "core/project/io_project.h"
#include "core/recovery/recovery.h"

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
  if (!dirty || !project || work_dropped_) return;
  try {
    if (!keeper_) keeper_ = std::make_unique<RecoveryKeeper>();
    // Written here and now, from the project itself: nothing changes it meanwhile.
    const std::shared_ptr<const Project> live(project.get(), [](const Project*) {});
    if (std::optional<std::string> copy = keeper_->write_now({live, current_file, disk_stamp}))
      tk::report_failure("unsaved work kept in " + *copy);
    else
      tk::report_failure("cannot keep unsaved work: " + keeper_->failure());
  } catch (const std::exception& e) {
    tk::report_failure(std::string("cannot keep unsaved work: ") + e.what());
  } catch (...) {
    tk::report_failure("cannot keep unsaved work");
  }
}

void QuorvaneApp::_keep_work_at_end() noexcept {
  if (!keeper_) return;
  try {
    if (!dirty || !project || work_dropped_) {
      keeper_->remove();  // nothing unsaved to keep: no copy outlives the program
      return;
    }
    const std::shared_ptr<const Project> live(project.get(), [](const Project*) {});
    keeper_->write_now({live, current_file, disk_stamp});
  } catch (...) {
    // The copy of a moment ago stays.
  }
}

void QuorvaneApp::_commit_pending_field() {
  if (!inspector || !inspector->current) return;
  try {
    // The field last focused in the main window, also when the program has
    // lost the focus to the terminal that ends it.
    const std::string focus = ip_->call({"focus", "-lastfor", "."}).str();
    for (const auto& [key, var] : inspector->vars) {
      if (inspector->entry_path(key) != focus) continue;
      if (ip_->get_var(var) != inspector_text(*inspector->current, key)) inspector->_commit(key);
      return;
    }
  } catch (const std::exception&) {
    // Refused input stays uncommitted, as leaving the field would leave it.
  }
}

void QuorvaneApp::keep_work_when_ended() {
  // Logging out, shutting down or a terminal closing end the program from
  // outside: the work that Quit would have asked about is kept first.
  tk::on_signals({SIGTERM, SIGHUP, SIGINT}, [this](int sig) {
    _commit_pending_field();
    _keep_unsaved_work();
    tk::end_by_signal(sig);
  });
  // During a long open or rebuild the event loop does not get to the signal:
  // the process ends anyway, with the copy that is kept current meanwhile
  // (nothing can change while that work runs).
  tk::on_signals_late(std::chrono::milliseconds(700), [this](int sig) {
    if (keeper_) keeper_->wait_idle();
    tk::end_by_signal(sig);
  });
  tk::on_x_connection_lost([this] { _keep_unsaved_work(); });
}

struct QuorvaneApp::CopyTimer {
  bool pending = false;  // a write is due
  bool stale = false;    // a change is not yet handed to the keeper
  bool polling = false;  // waiting for the worker to tell how it went
  std::chrono::steady_clock::time_point last;  // when the last snapshot was handed over
  std::string fire, write, poll;  // commands
};

void QuorvaneApp::keep_copies_while_running() {
  if (copy_timer_) return;  // its commands hold on to it
  if (!keeper_) keeper_ = std::make_unique<RecoveryKeeper>();
  copy_timer_ = std::make_shared<CopyTimer>();
  CopyTimer& timer = *copy_timer_;
  // The timer only waits for the loop to be idle: no copy is taken in the
  // middle of handling an event.
  timer.fire = _command([this, &timer] { ip_->call({"after", "idle", tk::Obj::list({timer.write})}); }, "copy_due");
  timer.write = _command(
      [this, &timer] {
        timer.pending = false;
        _hand_change_to_keeper();
      },
      "copy_write");
  timer.poll = _command(
      [this, &timer] {
        if (keeper_->busy()) {
          ip_->call({"after", 100, tk::Obj::list({timer.poll})});
          return;
        }
        timer.polling = false;
        // Said once when keeping fails or moves, and once when it works again.
        if (std::string notice = keeper_->take_notice(); !notice.empty()) _set_status(notice);
      },
      "copy_poll");
}

void QuorvaneApp::_hand_change_to_keeper() {
  if (!copy_timer_ || !copy_timer_->stale) return;
  CopyTimer& timer = *copy_timer_;
  timer.stale = false;
  if (!dirty || work_dropped_ || !project || !keeper_) return;
  try {
    keeper_->write_later([&] { return RecoveryKeeper::Snapshot{RecoveryKeeper::snapshot_of(*project), current_file, disk_stamp}; });
  } catch (const std::bad_alloc&) {
    // The copy of a moment ago stays; the next change tries again.
    _set_status("Unsaved work cannot be kept: not enough memory");
    return;
  }
  timer.last = std::chrono::steady_clock::now();
  if (!timer.polling) {
    timer.polling = true;
    ip_->try_call({"after", 100, tk::Obj::list({timer.poll})});
  }
}

void QuorvaneApp::_note_change() {
  work_dropped_ = false;  // an edit: there is work to keep again
  if (!copy_timer_ || !dirty) return;
  copy_timer_->stale = true;
  if (copy_timer_->pending) return;
  using namespace std::chrono;
  // A moment after the change, so that a burst of keys is one copy, and a
  // second after the last copy at the soonest, so that a drag is one a second.
  const auto since = duration_cast<milliseconds>(steady_clock::now() - copy_timer_->last).count();
  const long long delay = std::clamp<long long>(1000 - since, 250, 1000);
  copy_timer_->pending = true;
  ip_->try_call({"after", static_cast<long>(delay), tk::Obj::list({copy_timer_->fire})});
}

void QuorvaneApp::_drop_recovery_copy() {
  if (keeper_) keeper_->remove();
}

void QuorvaneApp::_drop_unsaved_work() {
  _drop_recovery_copy();
  work_dropped_ = true;
  // Text typed into a field is part of the work dropped: neither leaving
  // the field nor a signal commits it afterwards.
  if (inspector) inspector->drop_typing();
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
  struct Unreadable {
    const RecoveryCopy* copy;
    std::string why;
  };
  std::vector<Unreadable> unreadable;
  std::vector<RecoveryClaim> claims;  // held until the program is done with the copies
  for (const RecoveryCopy& copy : copies) {
    if (!alive()) return;
    std::optional<RecoveryClaim> claim = RecoveryClaim::take(copy);
    if (!claim) continue;  // another program has it
    claims.push_back(std::move(*claim));
    std::unique_ptr<Project> loaded;
    try {
      loaded = std::make_unique<Project>(load_recovery_copy(copy));
    } catch (const std::bad_alloc&) {
      unreadable.push_back({&copy, out_of_memory_message("open", copy.path)});
      continue;
    } catch (const std::exception& e) {
      unreadable.push_back({&copy, e.what()});
      continue;
    }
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
    work_dropped_ = false;
    _refresh_title();
    _set_status("Recovered: unsaved work of " + name);
    if (copy_timer_) {
      // This program's copy of the work is on disk before the ended
      // program's goes, so that a kill at any moment leaves one; when it
      // cannot be written, the ended program's copy stays.
      const std::shared_ptr<const Project> live(project.get(), [](const Project*) {});
      const bool kept = keeper_->write_now({live, current_file, disk_stamp}).has_value();
      if (std::string notice = keeper_->take_notice(); !notice.empty()) _set_status(notice);
      if (kept) remove_recovery_copy(copy);
    } else {
      remove_recovery_copy(copy);
      _drop_recovery_copy();  // this program's copy of the work just replaced
    }
    _note_change();
  }
  if (unreadable.empty() || !alive()) return;
  // One question for them all, however many there are: they stay until the
  // user lets them go.
  constexpr size_t LISTED = 5;
  std::string text = std::to_string(unreadable.size()) +
                     (unreadable.size() == 1 ? " copy of unsaved work cannot be read:" : " copies of unsaved work cannot be read:");
  for (size_t i = 0; i < unreadable.size() && i < LISTED; ++i) text += "\n\n" + unreadable[i].why;
  if (unreadable.size() > LISTED) text += "\n\nand " + std::to_string(unreadable.size() - LISTED) + " more.";
  text += "\n\nDiscard them?";
  if (_message_box("yesno", "warning", "Unreadable unsaved work", text) != "yes") return;
  for (const Unreadable& u : unreadable) remove_recovery_copy(*u.copy);
}

}  // namespace quorvane
