#include "core/recovery/recovery_keeper.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>

#include "core/project/io_project.h"
#include "core/recovery/recovery.h"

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
    waiting_ = std::move(snapshot);
    if (!worker_.joinable()) worker_ = std::thread([this] { _work(); });
  }
  wake_.notify_all();
}

void RecoveryKeeper::write_later(const std::function<Snapshot()>& take) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++taking_;
  }
  auto taken = [this] {
    std::lock_guard<std::mutex> lock(mutex_);
    --taking_;
  };
  std::optional<Snapshot> snapshot;
  try {
    snapshot = take();
  } catch (...) {
    taken();
    idle_.notify_all();
    throw;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --taking_;
    waiting_ = std::move(*snapshot);
    if (!worker_.joinable()) worker_ = std::thread([this] { _work(); });
  }
  wake_.notify_all();
}

bool RecoveryKeeper::busy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return writing_ || waiting_ || taking_ > 0;
}

void RecoveryKeeper::wait_idle() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return !writing_ && !waiting_ && taking_ == 0; });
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

namespace {

// Writes the companion and the copy of snapshot under stem in folder. A new
// copy gets its companion first, so that it is never seen without one; an
// existing one gets the copy first, so that a write that fails (a full
// disk) leaves the last copy whole, with its own companion.
void write_copy_files(const RecoveryFolder& folder, const std::string& stem, const RecoveryKeeper::Snapshot& snapshot,
                      bool existing) {
  const std::string shown = folder.path() + "/" + stem;
  auto about = [&] {
    write_file_replace_at(folder.fd(), stem + ".about", shown + ".about",
                          recovery_about_text(recovery_clock_ns(), snapshot.original, snapshot.stamp));
  };
  auto copy = [&] {
    save_project_compact_at(folder.fd(), stem + ".json", shown + ".json", *snapshot.project, recovery_copy_limits());
  };
  if (existing) {
    copy();
    about();
  } else {
    about();
    copy();
  }
}

}  // namespace

void RecoveryKeeper::_write_new(const std::shared_ptr<const RecoveryFolder>& folder, const Snapshot& snapshot) {
  const std::string stem = new_recovery_stem(*folder);
  const int dir = folder->fd();
  // Made here and nowhere else: O_EXCL, so nothing planted is taken for ours.
  int fd = ::openat(dir, (stem + ".lock").c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    throw std::runtime_error("cannot write \"" + folder->path() + "/" + stem + ".lock\": " + std::strerror(errno));
  auto drop_new = [&] {
    ::unlinkat(dir, (stem + ".json").c_str(), 0);
    ::unlinkat(dir, (stem + ".about").c_str(), 0);
    ::unlinkat(dir, (stem + ".lock").c_str(), 0);
    ::close(fd);
  };
  if (::flock(fd, LOCK_EX) != 0) {
    const int err = errno;
    drop_new();
    throw std::runtime_error("cannot lock \"" + folder->path() + "/" + stem + ".lock\": " + std::strerror(err));
  }
  try {
    write_copy_files(*folder, stem, snapshot, false);
  } catch (...) {
    drop_new();
    throw;
  }
  _remove_files();  // the copy kept so far, now that its successor is on disk
  folder_ = folder;
  stem_ = stem;
  lock_fd_ = fd;
}

std::optional<std::string> RecoveryKeeper::_write(const Snapshot& snapshot) {
  std::string reasons;
  // A copy that could not be opened again is not written: the one kept so
  // far stays, and the reason is said once, whatever the folders.
  try {
    if (std::string why = why_project_file_cannot_be_opened(measure_project_file(*snapshot.project, true),
                                                            recovery_copy_limits());
        !why.empty())
      reasons = "the copy could not be opened again: " + why;
  } catch (const std::bad_alloc&) {
    reasons = "not enough memory";
  } catch (const std::exception& e) {
    reasons = e.what();
  }
  const std::vector<std::string> folders = reasons.empty() ? recovery_folders() : std::vector<std::string>();
  for (size_t i = 0; i < folders.size(); ++i) {
    const std::string& path = folders[i];
    try {
      const std::shared_ptr<const RecoveryFolder> folder = RecoveryFolder::open(path, true);
      if (folder_ && folder_->path() == path && folder_->same_as(*folder))
        write_copy_files(*folder_, stem_, snapshot, true);
      else
        _write_new(folder, snapshot);
      const State now = i == 0 ? State::Primary : State::Fallback;
      std::lock_guard<std::mutex> lock(mutex_);
      if (state_ == State::Failing)
        notice_ = "Unsaved work is kept again, in " + path;
      else if (now == State::Fallback && state_ != State::Fallback)
        notice_ = "Unsaved work is kept in " + path + " (" + reasons + ")";
      else if (now == State::Primary && state_ == State::Fallback)
        notice_ = "Unsaved work is kept again in " + path;
      state_ = now;
      failure_.clear();
      return path + "/" + stem_ + ".json";
    } catch (const std::bad_alloc&) {
      reasons += (reasons.empty() ? "" : "; ") + std::string("not enough memory");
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

void RecoveryKeeper::_remove_files() {
  if (folder_) {
    const int dir = folder_->fd();
    for (const char* ending : {".json", ".lock", ".about"}) ::unlinkat(dir, (stem_ + ending).c_str(), 0);
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
  lock_fd_ = -1;
  folder_.reset();
  stem_.clear();
}

}  // namespace quorvane
