// The recovery copy of the running program, kept current while it runs
// (the format and folders are those of recovery.h).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/project/file_io.h"
#include "core/project/model.h"
#include "core/recovery/recovery.h"

namespace quorvane {

// The copy of one running program. Writes go through Save's writer and are
// flushed to disk; they may run on a worker thread, from a snapshot of the
// project. Its lock is held from the first write until remove() or the end
// of the process; destroying the keeper leaves the copy for the next start.
class RecoveryKeeper {
 public:
  struct Snapshot {
    std::shared_ptr<const Project> project;
    std::optional<std::string> original;
    std::optional<FileStamp> stamp;
  };
  // A copy of project whose elements the program may change meanwhile.
  static std::shared_ptr<const Project> snapshot_of(const Project& project);

  RecoveryKeeper();
  ~RecoveryKeeper();
  RecoveryKeeper(const RecoveryKeeper&) = delete;
  RecoveryKeeper& operator=(const RecoveryKeeper&) = delete;

  // Writes now, on the calling thread, once the worker has finished what it
  // is writing (what waits for it is dropped). Returns the copy's path, or
  // nullopt with the reason in failure().
  std::optional<std::string> write_now(const Snapshot& snapshot);
  // Hands snapshot to the worker; one still waiting is replaced.
  void write_later(Snapshot snapshot);
  // The same for the snapshot that take() gives: the keeper counts as busy
  // while it is being taken, so that wait_idle() from another thread (a
  // signal that the main thread cannot serve) waits for it too. What take()
  // throws reaches the caller, and nothing is handed over.
  void write_later(const std::function<Snapshot()>& take);
  // Whether the worker has a snapshot waiting or being written.
  bool busy() const;
  // Waits until the worker is idle.
  void wait_idle();
  // Removes this program's copy and drops any snapshot still waiting.
  void remove();

  // A text for the status line when keeping copies has changed since the
  // last call (moved to a fallback folder, failed, works again); "" when
  // nothing has.
  std::string take_notice();
  // Why the last write failed ("" after a success).
  std::string failure() const;

 private:
  void _work();
  // With write_mutex_ held:
  std::optional<std::string> _write(const Snapshot& snapshot);
  // Writes a new copy into folder; the one kept so far goes only once it is
  // on disk.
  void _write_new(const std::shared_ptr<const RecoveryFolder>& folder, const Snapshot& snapshot);
  void _remove_files();

  mutable std::mutex mutex_;  // guards what the worker shares below
  std::condition_variable wake_, idle_;
  std::optional<Snapshot> waiting_;
  bool writing_ = false;
  int taking_ = 0;  // snapshots being taken for write_later
  std::uint64_t generation_ = 0;  // a removal or a write now makes older snapshots void
  bool stop_ = false;
  std::string notice_;
  std::string failure_;

  std::mutex write_mutex_;  // one write (or removal) at a time
  std::shared_ptr<const RecoveryFolder> folder_;  // where the copy is now; none when there is none
  std::string stem_;        // the name of this program's copy there, without its ending
  int lock_fd_ = -1;
  enum class State { Unknown, Primary, Fallback, Failing } state_ = State::Unknown;

  std::thread worker_;
};

}  // namespace quorvane
