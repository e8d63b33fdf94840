/*
 * Keeps copies of unsaved projects on disk and finds them again at a later start. Writing and
 * listing walk the same ordered folders, and both refuse a folder that others own or may write to.
 * Writing stops at the first folder that takes both the companion and the project; listing gathers
 * from all of them, skips copies whose lock is held, and fills each record from the file's times
 * first, then from its companion text. No lock file is made here: locks are only tested, claimed
 * or removed, and a claim should be held while a listed copy is in use.
 */
#include "core/recovery.h"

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

#include "core/io_project.h"

namespace quorvane {

namespace recovery_hooks {
// Read at each recovery_folders() call, so a change counts from the next call; empty drops the
// last fallback.
std::string shared_temp = "/var/tmp";
}

namespace {

// The newline belongs to the match, so a first line that merely starts the same way is foreign.
// Writer and reader share this text: changing it makes existing companions unreadable.
const char* const HEADER = "quorvane recovery 1\n";
constexpr size_t ABOUT_MAX_BYTES = 1 << 20;

// A relative or empty HOME is ignored in favour of the password database. When neither gives an
// absolute path this throws, and recovery_folders() then goes on without the state folder.
std::string home_folder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') return pw->pw_dir;
  throw std::runtime_error("no home folder to keep unsaved work in");
}

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

// Makes path and its missing parents, new ones private to the user.
void make_folders(const std::string& path) {
  // Runs one step past the last character so that the whole path is made too: "/a/b" makes "/a" at
  // 2 and "/a/b" at 4. Starting at 1 skips the root.
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    // EEXIST also covers a plain file of that name, so the caller still has to check what is
    // there.
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      throw std::runtime_error("cannot make " + quoted(part) + ": " + std::strerror(errno));
  }
}

// Why the existing folder may not hold copies; "" when it may. A link is
// followed: what counts is the folder it leads to.
std::string refusal_of_folder(const std::string& folder, const struct stat& st) {
  if (!S_ISDIR(st.st_mode)) return "cannot make " + quoted(folder) + ": not a folder";
  if (st.st_uid != ::geteuid()) return quoted(folder) + " belongs to another user";
  // Mode 0755 passes; 0775 is refused, since its group write bit is set.
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return "others may write to " + quoted(folder);
  return "";
}

// The file at path, opened for reading without following a link, when it
// is a regular file of the user's own; -1 otherwise (errno ENOENT when there
// is none).
int open_own_file(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting on a pipe without a writer. O_CLOEXEC keeps a started
  // program from inheriting the descriptor, and with it a lock that would outlive this process.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st;
  // Checked on the descriptor rather than the path, so the file examined is the very file that is
  // read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    // Set after close, which may change errno; list_folder tells a missing companion (ENOENT) from
    // a refused one by it.
    errno = EPERM;
    return -1;
  }
  return fd;
}

// Appends to out. On false, out may hold a partial text, which the caller must drop.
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
  // sizeof counts the closing zero byte, hence the minus one: 62 characters, indexes 0 to 61.
  for (size_t i = 0; i < count; ++i) out += ALPHABET[random() % (sizeof ALPHABET - 1)];
  return out;
}

// lstat sees a link itself, so a link that leads nowhere still counts as a name in use.
bool nothing_at(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

// The absolute form of a path as the file chooser gave it.
std::string absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) return path;
  return std::string(cwd) + "/" + path;
}

}  // namespace

// Wall clock time, since copies from different runs are compared with each other and with file
// times.
std::int64_t recovery_clock_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  // Widened before multiplying: 1700000000 seconds become 1.7e18, within the 64-bit limit of about
  // 9.2e18.
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::string new_recovery_stem(const std::string& folder) {
  const std::string prefix =
      folder + "/" + std::to_string(recovery_clock_ns() / 1000000000) + "-" + std::to_string(::getpid()) + "-";
  std::string stem;
  // The names are only tested, not reserved; all three must be free because the files share one
  // stem.
  do stem = prefix + random_letters(12);
  while (!nothing_at(stem + ".json") || !nothing_at(stem + ".about") || !nothing_at(stem + ".lock"));
  return stem;
}

std::string recovery_about_text(std::int64_t written_ns, const std::optional<std::string>& original,
                       const std::optional<FileStamp>& stamp) {
  std::ostringstream out;
  out << HEADER << "time " << written_ns / 1000000000 << "\nwritten " << written_ns << "\n";
  if (stamp)
    out << "stamp " << stamp->device << ' ' << stamp->inode << ' ' << stamp->size << ' ' << stamp->mtime_sec << ' '
        << stamp->mtime_nsec << ' ' << stamp->ctime_sec << ' ' << stamp->ctime_nsec << ' ' << stamp->hash << "\n";
  else
    out << "stamp -\n";
  // Last and without a closing newline: the reader takes everything after "file " as the path, so
  // a path may itself contain newlines.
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
    // Tested before the line's end is sought, because the path runs to the end of the text.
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
      if (line >> t) copy.time = t;
    } else if (key == "written") {
      std::int64_t t;
      if (line >> t) copy.written_ns = t;
    } else if (key == "stamp") {
      FileStamp s;
      // All eight values must parse; "stamp -" fails and leaves the stamp empty.
      if (line >> s.device >> s.inode >> s.size >> s.mtime_sec >> s.mtime_nsec >> s.ctime_sec >> s.ctime_nsec >> s.hash)
        copy.stamp = s;
    }
    at = end + 1;
  }
}

// Whether the program that keeps the copy still runs: it holds the lock.
bool held_by_a_live_program(const std::string& lock) {
  int fd = open_own_file(lock);
  if (fd < 0) return false;
  // A shared lock lets several listing programs test at once, yet fails against an exclusive
  // holder. That includes a RecoveryClaim, even one held by this same process, since flock belongs
  // to the open file.
  const bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

// Lists the copies of one usable folder into out.
void list_folder(const std::string& folder, std::vector<RecoveryCopy>& out, std::vector<std::string>& notices) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    // The size test keeps the subtraction from wrapping and rejects a bare ".json".
    if (name.size() <= 5 || name[0] == '.' || name.compare(name.size() - 5, 5, ".json") != 0) continue;
    const std::string stem = folder + "/" + name.substr(0, name.size() - 5);
    RecoveryCopy copy;
    copy.path = stem + ".json";
    copy.about = stem + ".about";
    copy.lock = stem + ".lock";
    if (held_by_a_live_program(copy.lock)) continue;
    int fd = open_own_file(copy.path);
    if (fd < 0) {
      notices.push_back(quoted(copy.path) + " is passed over: not a regular file of the user's own");
      continue;
    }
    struct stat st;
    if (::fstat(fd, &st) == 0) {
      // Defaults from the file's modification time; read_about overwrites them where the companion
      // has readable values.
      copy.time = static_cast<std::int64_t>(st.st_mtim.tv_sec);
      copy.written_ns = copy.time * 1000000000 + st.st_mtim.tv_nsec;
    }
    ::close(fd);
    // A missing companion leaves the copy untitled, with the time of the
    // project copy itself.
    int about_fd = open_own_file(copy.about);
    if (about_fd < 0 && errno != ENOENT) {
      notices.push_back(quoted(copy.about) + " is passed over: not a regular file of the user's own");
      continue;
    }
    if (about_fd >= 0) {
      std::string text;
      const bool read = read_fd(about_fd, text, ABOUT_MAX_BYTES);
      ::close(about_fd);
      if (read) read_about(copy, text);
    }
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
    // A failure here costs only this folder; the other fallbacks are still listed.
    out.push_back(recovery_folder());
  } catch (const std::exception&) {
  }
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
    out.push_back(std::string(runtime) + "/quorvane/recovery");
  if (!recovery_hooks::shared_temp.empty())
    out.push_back(recovery_hooks::shared_temp + "/quorvane-" + std::to_string(::geteuid()));
  return out;
}

void prepare_recovery_folder(const std::string& folder) {
  make_folders(folder);
  struct stat st;
  // An existing folder passes make_folders untouched, so its owner and mode are examined
  // afterwards.
  if (::stat(folder.c_str(), &st) != 0) throw std::runtime_error("cannot make " + quoted(folder) + ": " + std::strerror(errno));
  if (std::string why = refusal_of_folder(folder, st); !why.empty()) throw std::runtime_error(why);
}

std::string write_recovery_copy(const Project& project, const std::optional<std::string>& original,
                                const std::optional<FileStamp>& stamp) {
  std::string reasons;
  for (const std::string& folder : recovery_folders()) {
    try {
      prepare_recovery_folder(folder);
      const std::string stem = new_recovery_stem(folder);
      // The companion first: a copy is never seen without it.
      write_file_replace(stem + ".about", recovery_about_text(recovery_clock_ns(), original, stamp),
                         ReplaceMode::Private);
      try {
        // If this fails, the companion just written is removed, and the rethrow lets the outer
        // handler note the reason and try the next folder.
        write_file_replace(stem + ".json", dump_project(project), ReplaceMode::Private);
      } catch (...) {
        ::unlink((stem + ".about").c_str());
        throw;
      }
      return stem + ".json";
    } catch (const std::exception& e) {
      reasons += (reasons.empty() ? "" : "; ") + std::string(e.what());
    }
  }
  throw std::runtime_error(reasons.empty() ? "no folder to keep unsaved work in" : reasons);
}

std::vector<RecoveryCopy> list_recovery_copies(std::vector<std::string>* notices) {
  std::vector<RecoveryCopy> out;
  std::vector<std::string> said;
  for (const std::string& folder : recovery_folders()) {
    struct stat st;
    // A folder that does not exist is the ordinary case and gives no notice.
    if (::stat(folder.c_str(), &st) != 0) continue;
    if (std::string why = refusal_of_folder(folder, st); !why.empty()) {
      said.push_back(quoted(folder) + " is not used: " + why);
      continue;
    }
    list_folder(folder, out, said);
  }
  std::sort(out.begin(), out.end(), [](const RecoveryCopy& a, const RecoveryCopy& b) {
    if (a.time != b.time) return a.time > b.time;
    if (a.written_ns != b.written_ns) return a.written_ns > b.written_ns;
    // The path settles equal times, so the order does not depend on how the folder was read.
    return a.path > b.path;
  });
  if (notices) *notices = std::move(said);
  return out;
}

std::optional<RecoveryClaim> RecoveryClaim::take(const RecoveryCopy& copy) {
  int fd = open_own_file(copy.lock);
  // A claim without a descriptor: it counts as success but holds no lock.
  if (fd < 0) return RecoveryClaim(-1);  // written by no running program
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return std::nullopt;
  }
  return RecoveryClaim(fd);
}

RecoveryClaim::~RecoveryClaim() {
  // Closing releases the lock. A moved-from claim holds -1, so the lock is let go only once.
  if (fd_ >= 0) ::close(fd_);
}

void remove_recovery_copy(const RecoveryCopy& copy) {
  ::unlink(copy.path.c_str());
  ::unlink(copy.about.c_str());
  // Removed last, so that a held lock keeps hiding the copy from listings until its project file
  // is gone.
  if (!copy.lock.empty()) ::unlink(copy.lock.c_str());
}

}  // namespace quorvane
