// Recovery copies: the unsaved project of a session that was ended from
// outside (a signal, a lost X server), kept under the user's state folder
// until the next start offers it back.
//
// A copy is two files in recovery_folder(): "{time}-{pid}.json", the project
// in the project file's own format, written by save_project, and
// "{time}-{pid}.about", which names the file the project belongs to:
//   quorvane recovery 1
//   time {seconds since 1970}
//   stamp {device} {inode} {size} {mtime s} {mtime ns}   (or "stamp -")
//   file {the path, to the end of the file}              (absent: untitled)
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
  std::int64_t time = 0;        // seconds since 1970, as the about file tells
  std::int64_t written_ns = 0;  // the copy's modification time: the order within a second
  std::optional<std::string> original;  // the project's file; none: untitled
  std::optional<FileStamp> stamp;       // that file as the session last read or wrote it
};

// "$XDG_STATE_HOME/quorvane/recovery", the state folder being
// "$HOME/.local/state" when XDG_STATE_HOME is unset, empty or not absolute.
// Throws std::runtime_error when neither tells a folder.
std::string recovery_folder();

// Writes a copy of project into the recovery folder (made, private to the
// user, when missing), with the same safe writer as Save; never beside the
// project's own file. Returns the copy's path. Throws std::runtime_error.
std::string write_recovery_copy(const Project& project, const std::optional<std::string>& original,
                                const std::optional<FileStamp>& stamp);

// The copies in the recovery folder, newest first (none when it is missing).
std::vector<RecoveryCopy> list_recovery_copies();

// Removes both files of a copy (what is already gone is no failure).
void remove_recovery_copy(const RecoveryCopy& copy);

}  // namespace quorvane
