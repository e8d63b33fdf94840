/*
 * Writes unsaved projects as small groups of files in private folders, finds them again at a later
 * start, loads them and removes them. Candidate folders are tried in a fixed order; opening one
 * yields a shared descriptor, and file names are then looked up relative to it. Listing builds
 * RecoveryCopy records that share that descriptor, so loading, claiming and removing act on the
 * folder that was checked, even if its path has since come to name another. The companion text is
 * written and parsed here, so its writer and reader must change together. An flock on the lock
 * file separates copies still in use from those that may be offered.
 */
#include "core/recovery/recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <sstream>
#include <stdexcept>

#include "core/project/io_project.h"
#include "core/json/json.h"

namespace quorvane {

namespace recovery_hooks {
std::string shared_temp = "/var/tmp";
std::optional<ProjectLimits> copy_limits;
}

namespace {

// The newline is part of the match: a first line "quorvane recovery 10" does not pass for this
// form, and read_about then takes nothing from the text.
const char* const HEADER = "quorvane recovery 1\n";
// 1 << 20 is 1048576 bytes. A longer companion is not parsed, but its copy is still listed, as
// untitled and dated by the copy file's own modification time.
constexpr size_t ABOUT_MAX_BYTES = 1 << 20;

std::string home_folder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') return pw->pw_dir;
  throw std::runtime_error("no home folder to keep unsaved work in");
}

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

// Makes path and its missing parents, new ones private to the user.
void make_folders(const std::string& path) {
  // Starts at 1 to skip the leading slash and runs to size() so that the last part is made too.
  // For "/a/b" it stops at 2 for "/a" and at 4 for "/a/b", parents first.
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    // EEXIST also comes back when a plain file or a link has the name, so success here does not
    // prove a folder. RecoveryFolder::open checks the last part afterwards.
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      throw std::runtime_error("cannot make " + quoted(part) + ": " + std::strerror(errno));
  }
}

// Why the existing folder may not hold copies; "" when it may.
std::string refusal_of_folder(const std::string& folder, const struct stat& st) {
  if (!S_ISDIR(st.st_mode)) return "cannot make " + quoted(folder) + ": not a folder";
  if (st.st_uid != ::geteuid()) return quoted(folder) + " belongs to another user";
  // Mode 0755 passes, since 0755 & 0022 is 0; mode 0775 is refused, because the group write bit
  // 0020 remains.
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return "others may write to " + quoted(folder);
  return "";
}

// The file name in the folder dir_fd, opened for reading without following
// a link, when it is a regular file of the user's own; -1 otherwise (errno
// ENOENT when there is none).
int open_own_file(int dir_fd, const std::string& name) {
  // O_NONBLOCK keeps a FIFO under this name from blocking the open until a writer comes, and
  // O_NOCTTY keeps a terminal from becoming the controlling one. The type is tested afterwards on
  // the descriptor, so the file tested is the file read.
  int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    // Set after close, which may change errno. Callers tell a missing file from an unsuitable one
    // by this value, so it must never be left at a stale ENOENT.
    errno = EPERM;
    return -1;
  }
  return fd;
}

// Appends to out and gives true only when the end of the file is reached within max_bytes; a file
// of exactly that size passes. After false, out may hold part of the text and should not be used.
bool read_fd(int fd, std::string& out, size_t max_bytes) {
  char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out.append(buf, static_cast<size_t>(n));
    if (out.size() > max_bytes) return false;
  }
}

std::string random_letters(size_t count) {
  static const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::string out;
  // sizeof counts the terminating NUL, so 1 is taken off to leave the 62 characters. The alphabet
  // must stay within what is_recovery_stem accepts, or new copies would never be listed or
  // removed.
  for (size_t i = 0; i < count; ++i) out += ALPHABET[random() % (sizeof ALPHABET - 1)];
  return out;
}

// Only ENOENT counts as free; any other failure is treated as a name in use. Links are not
// followed, so a dangling link also occupies its name.
bool nothing_at(int dir_fd, const std::string& name) {
  struct stat st;
  return ::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

// Whether name in dir_fd is a regular file of the user's own.
bool own_regular_file(int dir_fd, const std::string& name) {
  struct stat st;
  return ::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
         st.st_uid == ::geteuid();
}

// The absolute form of a path as the file chooser gave it.
std::string absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

}  // namespace

// Wall time rather than a monotonic clock, because the values are compared across runs and with
// file modification times.
std::int64_t recovery_clock_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::string new_recovery_stem(const RecoveryFolder& folder) {
  const std::string prefix = std::to_string(recovery_clock_ns() / 1000000000) + "-" + std::to_string(::getpid()) + "-";
  const int fd = folder.fd();
  std::string stem;
  // All three names must be free, as the files share one stem. This only looks and reserves
  // nothing; RecoveryKeeper claims the stem by creating the lock file with O_EXCL.
  do stem = prefix + random_letters(12);
  while (!nothing_at(fd, stem + ".json") || !nothing_at(fd, stem + ".about") || !nothing_at(fd, stem + ".lock"));
  return stem;
}

// For "1700000000-42-AbCdEfGhIjKl" the first digits end at 10, the second at 13, and the tail
// starts at 14, leaving 26 - 14 = 12 characters. A slash or dot is never accepted, so a stem that
// passes cannot lead out of the folder.
bool is_recovery_stem(const std::string& name) {
  auto digits = [&](size_t& at) {
    const size_t from = at;
    while (at < name.size() && name[at] >= '0' && name[at] <= '9') ++at;
    return at > from;
  };
  size_t at = 0;
  if (!digits(at) || at >= name.size() || name[at++] != '-') return false;
  if (!digits(at) || at >= name.size() || name[at++] != '-') return false;
  if (name.size() - at != 12) return false;
  for (; at < name.size(); ++at) {
    const char c = name[at];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  }
  return true;
}

std::string recovery_about_text(std::int64_t written_ns, const std::optional<std::string>& original,
                       const std::optional<FileStamp>& stamp) {
  std::ostringstream out;
  // A written_ns of 1700000000123456789 gives "time 1700000000" and the full number after
  // "written".
  out << HEADER << "time " << written_ns / 1000000000 << "\nwritten " << written_ns << "\n";
  if (stamp)
    out << "stamp " << stamp->device << ' ' << stamp->inode << ' ' << stamp->size << ' ' << stamp->mtime_sec << ' '
        << stamp->mtime_nsec << ' ' << stamp->ctime_sec << ' ' << stamp->ctime_nsec << ' ' << stamp->hash << "\n";
  else
    out << "stamp -\n";
  // Must stay last and without a closing newline: a path may itself contain newlines, so the
  // reader takes everything after "file " as the path.
  if (original) out << "file " << absolute(*original);
  return out.str();
}

namespace {

// Reads the companion text into copy. A foreign text leaves the copy
// untitled; a stamp of an older form (without ctime and hash) counts as none, so
// that Save asks before it replaces the file.
void read_about(RecoveryCopy& copy, const std::string& text) {
  if (text.rfind(HEADER, 0) != 0) return;
  size_t at = std::strlen(HEADER);
  while (at < text.size()) {
    if (text.compare(at, 5, "file ") == 0) {
      copy.original = text.substr(at + 5);
      break;
    }
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::istringstream line(text.substr(at, end - at));
    std::string key;
    line >> key;
    if (key == "time") {
      std::int64_t t;
      // A number that does not parse leaves the value list_folder set from the file's modification
      // time.
      if (line >> t) copy.time = t;
    } else if (key == "written") {
      std::int64_t t;
      if (line >> t) copy.written_ns = t;
    } else if (key == "stamp") {
      FileStamp s;
      // The stamp is taken only when all eight fields parse, so "stamp -" leaves it empty.
      if (line >> s.device >> s.inode >> s.size >> s.mtime_sec >> s.mtime_nsec >> s.ctime_sec >> s.ctime_nsec >> s.hash)
        copy.stamp = s;
    }
    at = end + 1;
  }
}

// Whether the program that keeps the copy still runs: it holds the lock.
bool held_by_a_live_program(int dir_fd, const std::string& lock) {
  int fd = open_own_file(dir_fd, lock);
  if (fd < 0) return false;
  // RecoveryKeeper and RecoveryClaim hold LOCK_EX, which a shared request conflicts with, while
  // two programs listing at once do not block each other. Closing the descriptor drops the probe's
  // own lock.
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

// Lists the copies of one usable folder into out.
void list_folder(const std::shared_ptr<const RecoveryFolder>& folder, std::vector<RecoveryCopy>& out,
                 std::vector<std::string>& notices) {
  // A descriptor of its own for the listing: closedir closes it.
  int list_fd = ::openat(folder->fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (list_fd < 0) return;
  DIR* dir = ::fdopendir(list_fd);
  if (!dir) {
    ::close(list_fd);
    return;
  }
  const int fd = folder->fd();
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    // Listing goes by the ".json" name alone, so a companion or lock left by itself never shows
    // up. The size test also drops a file named just ".json", whose stem would be empty.
    if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
    const std::string stem = name.substr(0, name.size() - 5);
    if (!is_recovery_stem(stem)) continue;  // not a copy: never looked at
    const std::string shown = folder->path() + "/" + stem;
    RecoveryCopy copy;
    // Each copy shares ownership of the folder, which keeps the descriptor open for as long as the
    // copy may be loaded, claimed or removed.
    copy.folder = folder;
    copy.stem = stem;
    copy.path = shown + ".json";
    copy.about = shown + ".about";
    copy.lock = shown + ".lock";
    // Comes before the other checks so that a running program's copy is skipped without a notice.
    if (held_by_a_live_program(fd, stem + ".lock")) continue;
    int json_fd = open_own_file(fd, stem + ".json");
    if (json_fd < 0) {
      notices.push_back(quoted(copy.path) + " is passed over: not a regular file of the user's own");
      continue;
    }
    struct stat st;
    if (::fstat(json_fd, &st) == 0) {
      copy.time = static_cast<std::int64_t>(st.st_mtim.tv_sec);
      copy.written_ns = copy.time * 1000000000 + st.st_mtim.tv_nsec;
    }
    ::close(json_fd);
    // The program writes the companion before the copy and removes it after:
    // a copy without one is not the program's.
    int about_fd = open_own_file(fd, stem + ".about");
    if (about_fd < 0) {
      // errno must be read before anything else runs, since building the notice could overwrite
      // it.
      const bool missing = errno == ENOENT;
      notices.push_back(quoted(missing ? copy.path : copy.about) + " is passed over: " +
                        (missing ? "its companion file is missing" : "not a regular file of the user's own"));
      continue;
    }
    std::string text;
    const bool read = read_fd(about_fd, text, ABOUT_MAX_BYTES);
    ::close(about_fd);
    if (read) read_about(copy, text);
    if (copy.original && !copy.original->empty() && (*copy.original)[0] != '/') {
      notices.push_back(quoted(copy.about) + " is passed over: it names its file by a relative path");
      continue;
    }
    out.push_back(std::move(copy));
  }
  ::closedir(dir);
}

}  // namespace

std::string recovery_folder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string base = state && state[0] == '/' ? std::string(state) : home_folder() + "/.local/state";
  return base + "/quorvane/recovery";
}

std::vector<std::string> recovery_folders() {
  std::vector<std::string> out;
  try {
    // A home folder that cannot be told must not stop the fallbacks below from being tried.
    out.push_back(recovery_folder());
  } catch (const std::exception&) {
  }
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
    out.push_back(std::string(runtime) + "/quorvane/recovery");
  if (!recovery_hooks::shared_temp.empty())
    out.push_back(recovery_hooks::shared_temp + "/quorvane-" + std::to_string(::geteuid()));
  return out;
}

std::shared_ptr<const RecoveryFolder> RecoveryFolder::open(const std::string& path, bool make) {
  if (make) make_folders(path);
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Saved first because lstat overwrites errno. The lstat only chooses the message or the null
    // result; it never makes a folder usable.
    const int err = errno;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) throw std::runtime_error(quoted(path) + " is a link");
      if (!S_ISDIR(st.st_mode)) throw std::runtime_error("cannot make " + quoted(path) + ": not a folder");
    } else if (!make) {
      return nullptr;  // nothing there to list
    }
    throw std::runtime_error("cannot open " + quoted(path) + ": " + std::strerror(err));
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    throw std::runtime_error("cannot open " + quoted(path) + ": " + std::strerror(err));
  }
  // Judged from fstat on the open descriptor, so the folder checked is the one later used,
  // whatever happens to the path.
  if (std::string why = refusal_of_folder(path, st); !why.empty()) {
    ::close(fd);
    throw std::runtime_error(why);
  }
  return std::shared_ptr<const RecoveryFolder>(
      new RecoveryFolder(path, fd, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)));
}

RecoveryFolder::~RecoveryFolder() { ::close(fd_); }

void prepare_recovery_folder(const std::string& folder) { RecoveryFolder::open(folder, true); }

// Makes no lock file, so the copy may be listed as soon as it is written, even while this program
// still runs.
std::string write_recovery_copy(const Project& project, const std::optional<std::string>& original,
                                const std::optional<FileStamp>& stamp) {
  // What could not be opened again is not written anywhere.
  if (std::string why = why_project_file_cannot_be_opened(measure_project_file(project, true), recovery_copy_limits());
      !why.empty())
    throw std::runtime_error("the copy could not be opened again: " + why);
  // Gathers one reason per folder that failed, joined by "; ". They are dropped once a later
  // folder succeeds and thrown together when none does.
  std::string reasons;
  for (const std::string& path : recovery_folders()) {
    try {
      const auto folder = RecoveryFolder::open(path, true);
      const std::string stem = new_recovery_stem(*folder);
      const std::string shown = path + "/" + stem;
      // The companion first: a copy is never seen without it.
      write_file_replace_at(folder->fd(), stem + ".about", shown + ".about",
                            recovery_about_text(recovery_clock_ns(), original, stamp));
      try {
        write_file_replace_at(folder->fd(), stem + ".json", shown + ".json", dump_project_compact(project));
      } catch (...) {
        ::unlinkat(folder->fd(), (stem + ".about").c_str(), 0);
        // Goes to the outer catch, which notes the reason and moves on to the next folder.
        throw;
      }
      return shown + ".json";
    } catch (const std::exception& e) {
      reasons += (reasons.empty() ? "" : "; ") + std::string(e.what());
    }
  }
  throw std::runtime_error(reasons.empty() ? "no folder to keep unsaved work in" : reasons);
}

std::vector<RecoveryCopy> list_recovery_copies(std::vector<std::string>* notices) {
  std::vector<RecoveryCopy> out;
  std::vector<std::string> said;
  for (const std::string& path : recovery_folders()) {
    std::shared_ptr<const RecoveryFolder> folder;
    try {
      folder = RecoveryFolder::open(path, false);
    } catch (const std::exception& e) {
      said.push_back(quoted(path) + " is not used: " + e.what());
      continue;
    }
    if (folder) list_folder(folder, out, said);
  }
  std::sort(out.begin(), out.end(), [](const RecoveryCopy& a, const RecoveryCopy& b) {
    if (a.time != b.time) return a.time > b.time;
    // Orders copies within one second: one written at .9 s comes before one at .1 s. The path then
    // settles exact ties, so the order does not depend on readdir.
    if (a.written_ns != b.written_ns) return a.written_ns > b.written_ns;
    return a.path > b.path;
  });
  // Replaces what the caller's vector held rather than adding to it.
  if (notices) *notices = std::move(said);
  return out;
}

ProjectLimits recovery_copy_limits() {
  if (recovery_hooks::copy_limits) return *recovery_hooks::copy_limits;
  ProjectLimits limits;
  limits.memory_floor = PROJECT_MEMORY_MAX;
  return limits;
}

Project load_recovery_copy(const RecoveryCopy& copy) {
  // A record without a folder is loaded by its path, with load_project's own limits instead of
  // those for copies.
  if (!copy.folder) return load_project(copy.path);
  const std::string bytes = read_own_file_at(copy.folder->fd(), copy.stem + ".json", copy.path, MAX_PROJECT_FILE_BYTES);
  try {
    // The loader gets only bytes and cannot name the file, so both handlers put the path in front
    // of its message.
    return load_project_from_bytes(bytes, recovery_copy_limits());
  } catch (const JsonError& e) {
    throw std::runtime_error("\"" + copy.path + "\": not a valid JSON text: " + e.what());
  } catch (const std::runtime_error& e) {
    throw std::runtime_error("\"" + copy.path + "\": " + e.what());
  }
}

std::optional<RecoveryClaim> RecoveryClaim::take(const RecoveryCopy& copy) {
  int fd = copy.folder ? open_own_file(copy.folder->fd(), copy.stem + ".lock") : -1;
  // A claim with -1 is still a value, meaning the copy may be offered though nothing is locked;
  // only nullopt means it is taken.
  if (fd < 0) return RecoveryClaim(-1);  // written by no running program
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return RecoveryClaim(fd);
}

RecoveryClaim::~RecoveryClaim() {
  // A claim that was moved from holds -1, so the lock is released once, by the last holder.
  if (fd_ >= 0) ::close(fd_);
}

bool remove_recovery_copy(const RecoveryCopy& copy) {
  if (!copy.folder || !is_recovery_stem(copy.stem)) return false;
  const int fd = copy.folder->fd();
  if (!own_regular_file(fd, copy.stem + ".about")) return false;
  // The companion goes last, so that a removal cut short never leaves a
  // copy without one.
  for (const char* ending : {".json", ".lock", ".about"}) {
    const std::string name = copy.stem + ending;
    if (own_regular_file(fd, name)) ::unlinkat(fd, name.c_str(), 0);
  }
  // Tells that the checks passed and removal was tried; the results of the single unlinks are not
  // looked at.
  return true;
}

}  // namespace quorvane
