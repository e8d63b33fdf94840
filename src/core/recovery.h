// Recovery copies: the unsaved project of a running program, kept current
// under the user's state folder so that whatever ends the program, the next
// start offers it back.
//
// A copy is up to three files in a recovery folder, named after a stem
// "{time}-{pid}-{twelve random letters and digits}" that nobody can guess:
// "{stem}.json", the project in the project file's own format;
// "{stem}.about", which names the file the project belongs to:
//   quorvane recovery 1
//   time {seconds since 1970}
//   written {nanoseconds since 1970}
//   stamp {device} {inode} {size} {mtime s} {mtime ns} {ctime s} {ctime ns} {hash}   (or "stamp -")
//   file {the absolute path, to the end of the file}   (absent: untitled)
// and "{stem}.lock", which the program that keeps the copy holds locked
// (flock) while it runs: a copy whose lock is held belongs to a live
// program and is left alone. The lock goes with its process, however that
// ends.
//
// Only a folder that belongs to the user and that nobody else may write to
// is used, and in it only regular files of the user's own are read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/model.h"

namespace quorvane {

struct RecoveryCopy {
  std::string path;   // the project copy
  std::string about;  // its companion file
  std::string lock;   // the lock of the program that keeps it
  std::int64_t time = 0;        // seconds since 1970, as the about file tells
  std::int64_t written_ns = 0;  // when it was written: the order within a second
  std::optional<std::string> original;  // the project's file; none: untitled
  std::optional<FileStamp> stamp;       // that file as the program last read or wrote it
};

// "$XDG_STATE_HOME/quorvane/recovery", the state folder being
// "$HOME/.local/state" when XDG_STATE_HOME is unset, empty or not absolute.
// Throws std::runtime_error when neither tells a folder.
std::string recovery_folder();

// Where copies may be kept, in order: recovery_folder(), then
// "$XDG_RUNTIME_DIR/quorvane/recovery" (when that variable is absolute), then
// "{shared temporary folder}/quorvane-{uid}". A folder that cannot be told
// is left out.
std::vector<std::string> recovery_folders();

// Makes folder (and its missing parents, private to the user) and checks
// that it may hold copies: a folder (a link to one is followed) that belongs
// to the user and has no write permission for group or others. Throws
// std::runtime_error saying why not.
void prepare_recovery_folder(const std::string& folder);

namespace recovery_hooks {
// The shared temporary folder of the last fallback ("/var/tmp"; tests put
// one of their own).
extern std::string shared_temp;
}  // namespace recovery_hooks

// Writes a new copy of project into the first usable folder of
// recovery_folders(), with the same safe writer as Save, each file 0600;
// never beside the project's own file. Returns the copy's path. Throws
// std::runtime_error naming why no folder took it.
std::string write_recovery_copy(const Project& project, const std::optional<std::string>& original,
                                const std::optional<FileStamp>& stamp);

// The copies that may be offered: in every usable folder of
// recovery_folders(), those whose program has ended, newest first (copies of
// the same instant by name). notices, when given, receives one text for each
// folder passed over because others may write to it and for each copy passed
// over because one of its files is not a regular file of the user's own or
// names its project's file by a relative path.
std::vector<RecoveryCopy> list_recovery_copies(std::vector<std::string>* notices = nullptr);

// Holds the lock of copy while it is offered, so that a second program
// leaves it alone; empty when the copy's program still runs (or another
// program offers it already).
class RecoveryClaim {
 public:
  static std::optional<RecoveryClaim> take(const RecoveryCopy& copy);
  RecoveryClaim(RecoveryClaim&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  RecoveryClaim& operator=(RecoveryClaim&&) = delete;
  ~RecoveryClaim();

 private:
  explicit RecoveryClaim(int fd) : fd_(fd) {}
  int fd_;
};

// For the writers of copies (here and RecoveryKeeper): "{folder}/{time}-{pid}-
// {random}", at which none of a copy's three names exists yet; and the text
// of a companion file written at written_ns.
std::string new_recovery_stem(const std::string& folder);
std::string recovery_about_text(std::int64_t written_ns, const std::optional<std::string>& original,
                                const std::optional<FileStamp>& stamp);
std::int64_t recovery_clock_ns();

// Removes the files of a copy (what is already gone is no failure).
void remove_recovery_copy(const RecoveryCopy& copy);

}  // namespace quorvane
