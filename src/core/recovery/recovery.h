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
// is used, opened without following a link at its own name and then held
// by its descriptor; every name in it is looked up from there. In it only
// regular files of the user's own are read, and only copies (names of the
// form above, with their companion file of the user's own) are removed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/project/file_io.h"
#include "core/project/io_project.h"
#include "core/project/model.h"

namespace quorvane {

// A recovery folder held open.
class RecoveryFolder {
 public:
  // Opens the folder at path without following a link at its last name; it
  // must be a folder of the user's own that group and others may not write
  // to. make: it and its missing parents are made first (private to the
  // user). Null when it is missing and make is false. Throws
  // std::runtime_error saying why the folder may not be used.
  static std::shared_ptr<const RecoveryFolder> open(const std::string& path, bool make);
  ~RecoveryFolder();
  RecoveryFolder(const RecoveryFolder&) = delete;
  RecoveryFolder& operator=(const RecoveryFolder&) = delete;

  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  // Whether other names the same folder (not one put in its place since).
  bool same_as(const RecoveryFolder& other) const { return device_ == other.device_ && inode_ == other.inode_; }

 private:
  RecoveryFolder(std::string path, int fd, std::uint64_t device, std::uint64_t inode)
      : path_(std::move(path)), fd_(fd), device_(device), inode_(inode) {}
  std::string path_;
  int fd_;
  std::uint64_t device_, inode_;
};

struct RecoveryCopy {
  std::shared_ptr<const RecoveryFolder> folder;  // where it is
  std::string stem;   // its name in the folder, without an ending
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

// RecoveryFolder::open(folder, true), for those who only check.
void prepare_recovery_folder(const std::string& folder);

// Whether name (without an ending) has the form of the copies the program
// writes: "{digits}-{digits}-{twelve letters and digits}".
bool is_recovery_stem(const std::string& name);

namespace recovery_hooks {
// The shared temporary folder of the last fallback ("/var/tmp"; tests put
// one of their own).
extern std::string shared_temp;
// The limits of recovery_copy_limits() when set (tests show at small sizes
// what the defaults do at large ones).
extern std::optional<ProjectLimits> copy_limits;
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
// folder passed over (a link, another user's, or others may write to it) and
// for each copy passed over because one of its files is not a regular file
// of the user's own, its companion is missing, or it names its project's
// file by a relative path. Files whose names are not of a copy's form are
// not looked at.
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

// The project of a copy, read from its folder's descriptor (never through a
// link) with the limits of any project file, except that its memory may
// reach PROJECT_MEMORY_MAX whatever its size: copies are written without
// layout, and hold what the program held. Throws as load_project does.
Project load_recovery_copy(const RecoveryCopy& copy);
// Those limits, by which copies are also checked before they are written.
ProjectLimits recovery_copy_limits();

// For the writers of copies (here and RecoveryKeeper): "{time}-{pid}-
// {random}", at which none of a copy's three names exists yet in folder;
// and the text of a companion file written at written_ns.
std::string new_recovery_stem(const RecoveryFolder& folder);
std::string recovery_about_text(std::int64_t written_ns, const std::optional<std::string>& original,
                                const std::optional<FileStamp>& stamp);
std::int64_t recovery_clock_ns();

// Removes the files of a copy (what is already gone is no failure), but
// only when its name has a copy's form and its companion is a regular file
// of the user's own: nothing else is ever removed. Gives whether it did.
bool remove_recovery_copy(const RecoveryCopy& copy);

}  // namespace quorvane
