/*
 * Keeps a copy of unsaved work on disk as three files that share one stem: .json, .about and
 * .lock. Callers either write at once or leave a snapshot in waiting_ for a worker thread. Both
 * paths, and remove, do their file work under write_mutex_, while mutex_ guards the flags, the
 * waiting snapshot and the messages. Where both are held, write_mutex_ is taken first; the reverse
 * order could deadlock. Raising generation_ voids a snapshot that the worker has taken but not
 * begun to write. A write tries the folders in order and records the outcome for take_notice and
 * failure.
 */
#include "core/recovery_keeper.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/io_project.h"
#include "core/recovery.h"

namespace quorvane {

std::shared_ptr<const Project> RecoveryKeeper::snapshot_of(const Project& project) {
  return std::make_shared<const Project>(project);  // the copy shares no element
}

RecoveryKeeper::RecoveryKeeper() = default;

RecoveryKeeper::~RecoveryKeeper() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  // A write in progress finishes before lock_fd_ is closed below; a snapshot still waiting is
  // dropped, because the worker tests stop_ first.
  if (worker_.joinable()) worker_.join();
  // The copy stays for the next start; the lock goes, as it would with the
  // process.
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::optional<std::string> RecoveryKeeper::write_now(const Snapshot& snapshot) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.reset();
    ++generation_;
  }
  std::lock_guard<std::mutex> writing(write_mutex_);
  return _write(snapshot);
}

void RecoveryKeeper::write_later(Snapshot snapshot) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces a snapshot that is still waiting, so a burst of calls needs few writes. generation_
    // stays unchanged: a snapshot already being written is older, and this one overwrites it
    // afterwards.
    waiting_ = std::move(snapshot);
    if (!worker_.joinable()) worker_ = std::thread([this] { _work(); });
  }
  wake_.notify_all();
}

bool RecoveryKeeper::busy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return writing_ || waiting_;
}

void RecoveryKeeper::wait_idle() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return !writing_ && !waiting_; });
}

void RecoveryKeeper::remove() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_.reset();
    ++generation_;
  }
  std::lock_guard<std::mutex> writing(write_mutex_);
  _remove_files();
}

std::string RecoveryKeeper::take_notice() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(notice_, std::string());
}

std::string RecoveryKeeper::failure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

void RecoveryKeeper::_work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || waiting_; });
    if (stop_) return;
    Snapshot snapshot = std::move(*waiting_);
    waiting_.reset();
    writing_ = true;
    // Read under the same lock that took the snapshot. If this is 4 and write_now makes it 5
    // before the check below, the older snapshot is skipped and cannot overwrite the newer file.
    const std::uint64_t generation = generation_;
    lock.unlock();
    {
      std::lock_guard<std::mutex> writing(write_mutex_);
      bool current;
      {
        std::lock_guard<std::mutex> check(mutex_);
        current = generation == generation_;
      }
      // A removal or a write now came in between: this snapshot is void.
      if (current) _write(snapshot);
    }
    snapshot = Snapshot();  // the project copy is freed off the main thread
    lock.lock();
    writing_ = false;
    if (!waiting_) idle_.notify_all();
  }
}

// Keeps the file name when it is free in the new folder: stem_ "/a/x" and folder "/b" give "/b/x".
// If the lock cannot be had, it throws before any member changes.
void RecoveryKeeper::_move_to(const std::string& folder) {
  if (folder == folder_ && lock_fd_ >= 0) return;
  const std::string base = stem_.empty() ? std::string() : stem_.substr(stem_.rfind('/') + 1);
  std::string stem = folder + "/" + base;
  struct stat st;
  auto taken = [&](const std::string& s) {
    // lstat also counts a dangling symbolic link as taken, where stat would report nothing there.
    return ::lstat((s + ".json").c_str(), &st) == 0 || ::lstat((s + ".about").c_str(), &st) == 0 ||
           ::lstat((s + ".lock").c_str(), &st) == 0;
  };
  if (base.empty() || taken(stem)) stem = new_recovery_stem(folder);
  // Made here and nowhere else: O_EXCL, so nothing planted is taken for ours.
  int fd = ::open((stem + ".lock").c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot write \"" + stem + ".lock\": " + std::strerror(errno));
  if (::flock(fd, LOCK_EX) != 0) {
    // Saved first, since close and unlink may change errno.
    const int err = errno;
    ::close(fd);
    ::unlink((stem + ".lock").c_str());
    throw std::runtime_error("cannot lock \"" + stem + ".lock\": " + std::strerror(err));
  }
  // After remove() the same stem can come up again; deleting its files then would take away the
  // lock file just made.
  if (stem != stem_) _remove_files();  // the copy in the folder left behind
  if (lock_fd_ >= 0) ::close(lock_fd_);
  stem_ = stem;
  folder_ = folder;
  lock_fd_ = fd;
}

std::optional<std::string> RecoveryKeeper::_write(const Snapshot& snapshot) {
  std::string reasons;
  std::string text;
  try {
    text = dump_project(*snapshot.project);
  } catch (const std::exception& e) {
    reasons = e.what();
  }
  // If dump_project failed there is nothing to write, so no folder is tried and the failure is
  // recorded below.
  const std::vector<std::string> folders = text.empty() && !reasons.empty() ? std::vector<std::string>{} : recovery_folders();
  for (size_t i = 0; i < folders.size(); ++i) {
    const std::string& folder = folders[i];
    try {
      prepare_recovery_folder(folder);
      _move_to(folder);
      // The companion first: a copy is never seen without it.
      write_file_replace(stem_ + ".about", recovery_about_text(recovery_clock_ns(), snapshot.original, snapshot.stamp),
                         ReplaceMode::Private);
      write_file_replace(stem_ + ".json", text, ReplaceMode::Private);
      const State now = i == 0 ? State::Primary : State::Fallback;
      std::lock_guard<std::mutex> lock(mutex_);
      // notice_ is set only when the state changes, so repeated writes to a fallback folder stay
      // quiet.
      if (state_ == State::Failing)
        notice_ = "Unsaved work is kept again, in " + folder;
      else if (now == State::Fallback && state_ != State::Fallback)
        notice_ = "Unsaved work is kept in " + folder + " (" + reasons + ")";
      else if (now == State::Primary && state_ == State::Fallback)
        notice_ = "Unsaved work is kept again in " + folder;
      state_ = now;
      failure_.clear();
      return stem_ + ".json";
    } catch (const std::exception& e) {
      reasons += (reasons.empty() ? "" : "; ") + std::string(e.what());
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (reasons.empty()) reasons = "no folder to keep it in";
  if (state_ != State::Failing) notice_ = "Unsaved work cannot be kept: " + reasons;
  state_ = State::Failing;
  failure_ = reasons;
  return std::nullopt;
}

// stem_ is kept so that the next copy can reuse its name; the cleared folder_ and lock_fd_ make
// _move_to take a new lock.
void RecoveryKeeper::_remove_files() {
  if (stem_.empty()) return;
  ::unlink((stem_ + ".json").c_str());
  ::unlink((stem_ + ".about").c_str());
  ::unlink((stem_ + ".lock").c_str());
  if (lock_fd_ >= 0) ::close(lock_fd_);
  lock_fd_ = -1;
  folder_.clear();
}

}  // namespace quorvane
