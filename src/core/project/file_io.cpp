#include "core/project/file_io.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

namespace quorvane {

namespace {

[[noreturn]] void fail(const char* what, const std::string& path, int err) {
  throw std::runtime_error(std::string(what) + " \"" + path + "\": " + std::strerror(err));
}

std::string dir_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Whether a link may be followed, by the rule of the kernel's
// protected_symlinks: in a sticky folder that everyone may write to (/tmp),
// only a link of the user's own or of the folder's owner. Anyone can plant a
// link there under the name another user is about to save to.
bool may_follow_link(const std::string& link, const struct stat& st) {
  if (st.st_uid == geteuid()) return true;
  struct stat folder;
  if (stat(dir_of(link).c_str(), &folder) != 0) return false;
  const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
  return !shared || folder.st_uid == st.st_uid;
}

// The path that a chain of symbolic links ends at; the end itself need not
// exist (a dangling link is written through, as open() would). A link that
// the kernel's protected_symlinks rule would not follow is refused.
std::string final_target(const std::string& path) {
  std::string p = path;
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    if (hops >= 40) fail("cannot write", path, ELOOP);
    if (!may_follow_link(p, st))
      throw std::runtime_error("cannot write \"" + path + "\": \"" + p +
                               "\" is a symbolic link of another user in a folder that everyone may write to");
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
    ssize_t n;
    for (;;) {
      n = readlink(p.c_str(), target.data(), target.size());
      if (n < 0) fail("cannot write", path, errno);
      if (static_cast<size_t>(n) < target.size()) break;
      target.resize(target.size() * 2);
    }
    target.resize(static_cast<size_t>(n));
    p = (!target.empty() && target[0] == '/') ? target : dir_of(p) + "/" + target;
  }
}

mode_t current_umask() {
  // /proc gives it without changing it (umask() would, for every thread).
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  }
  mode_t old = umask(022);
  umask(old);
  return old;
}

bool write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// A size for messages: whole megabytes (of 2^20 bytes), rounded up.
std::string megabytes(std::uint64_t bytes) {
  return std::to_string(bytes / (1u << 20) + (bytes % (1u << 20) ? 1 : 0)) + " MB";
}

// The longest file name that the folder takes (255 on the usual ones).
size_t name_max(int dir_fd) {
  long n = fpathconf(dir_fd, _PC_NAME_MAX);
  return n > 0 ? static_cast<size_t>(n) : NAME_MAX;
}

constexpr size_t RANDOM_CHARS = 6;

// ".{base}.tmp-": with six characters added, a temporary name of base. A
// long base is cut (at a character boundary) so that the name fits.
std::string temp_prefix(int dir_fd, const std::string& base) {
  const std::string dot = ".", tail = ".tmp-";
  size_t room = name_max(dir_fd);
  size_t keep = base.size();
  size_t extra = dot.size() + tail.size() + RANDOM_CHARS;
  if (keep + extra > room) {
    keep = room > extra ? room - extra : 0;
    while (keep > 0 && (static_cast<unsigned char>(base[keep]) & 0xC0) == 0x80) --keep;
  }
  return dot + base.substr(0, keep) + tail;
}

std::string random_chars() {
  static const char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::string out;
  for (size_t i = 0; i < RANDOM_CHARS; ++i) out += ALPHABET[random() % (sizeof ALPHABET - 1)];
  return out;
}

// Removes the temporary files "{prefix}XXXXXX" in the folder that a killed
// writer left. A live writer holds a lock on its file, so a file whose lock
// can be taken has none; it is removed only while that lock is held and the
// name still leads to the same file.
void remove_stale_temporaries(int dir_fd, const std::string& prefix) {
  int list_fd = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (list_fd < 0) return;
  DIR* d = fdopendir(list_fd);
  if (!d) {
    close(list_fd);
    return;
  }
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() != prefix.size() + RANDOM_CHARS || name.compare(0, prefix.size(), prefix) != 0) continue;
    int fd = openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) continue;
    struct stat held, named;
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dir_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino)
      unlinkat(dir_fd, name.c_str(), 0);
    close(fd);
  }
  closedir(d);
}

// The whole content of the regular file `name` opened from dir_fd with
// open_flags added; messages name it `path`. own: only a file of the user's.
std::string read_file_from(int dir_fd, const char* name, const std::string& path, std::uint64_t max_bytes,
                           int open_flags, bool own, const LaidOutText* laid_out = nullptr) {
  // O_NONBLOCK: opening a named pipe for reading would otherwise wait for a
  // writer. Nothing but a regular file is read, so the flag changes nothing
  // for what is.
  auto not_regular = [&](mode_t mode) {
    const char* kind = S_ISFIFO(mode)   ? "a named pipe"
                       : S_ISCHR(mode)  ? "a character device"
                       : S_ISBLK(mode)  ? "a block device"
                       : S_ISSOCK(mode) ? "a socket"
                       : S_ISLNK(mode)  ? "a symbolic link"
                                        : "of an unknown kind";
    throw std::runtime_error("cannot read \"" + path + "\": not a regular file (it is " + kind + ")");
  };
  struct stat st;
  int fd = openat(dir_fd, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | open_flags);
  if (fd < 0) {
    int err = errno;
    // A socket cannot be opened at all (ENXIO): say what it is.
    if (fstatat(dir_fd, name, &st, (open_flags & O_NOFOLLOW) ? AT_SYMLINK_NOFOLLOW : 0) == 0 && !S_ISREG(st.st_mode) &&
        !S_ISDIR(st.st_mode))
      not_regular(st.st_mode);
    fail("cannot read", path, err);
  }
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    fail("cannot read", path, err);
  }
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    fail("cannot read", path, EISDIR);
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    not_regular(st.st_mode);
  }
  if (own && st.st_uid != geteuid()) {
    close(fd);
    throw std::runtime_error("cannot read \"" + path + "\": the file belongs to another user");
  }
  auto too_large = [&](std::uint64_t size) {
    close(fd);
    throw std::runtime_error("cannot read \"" + path + "\": the file is too large (" + megabytes(size) +
                             "); files of up to " + megabytes(max_bytes) + " can be opened");
  };
  const std::uint64_t size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  if (laid_out) laid_out->file_bytes = size;
  if (size > (laid_out ? laid_out->max_file_bytes : max_bytes)) too_large(size);
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  // What one read gives (0 at the end); a failure closes the file and throws.
  auto read_some = [&](char* to, size_t room) -> size_t {
    for (;;) {
      const ssize_t n = read(fd, to, room);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno == EINTR) continue;
      int err = errno;
      close(fd);
      fail("cannot read", path, err);
    }
  };
  if (laid_out && size > max_bytes) {
    // Too large to hold whole: held without the blanks that begin its lines.
    std::string data;
    data.reserve(static_cast<size_t>(max_bytes / 16));
    std::uint64_t total = 0;
    bool line_start = false;
    std::string buffer(1 << 20, '\0');
    for (;;) {
      const size_t n = read_some(buffer.data(), buffer.size());
      if (n == 0) break;
      total += n;
      const char* p = buffer.data();
      const char* const end = p + n;
      while (p < end) {
        if (line_start) {
          while (p < end && *p == ' ') ++p;
          if (p == end) break;  // the blanks go on in the next piece
        }
        const char* line_end = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* upto = line_end ? line_end + 1 : end;
        if (data.size() + static_cast<size_t>(upto - p) > max_bytes) too_large(std::max(size, total));
        data.append(p, static_cast<size_t>(upto - p));
        line_start = line_end != nullptr;
        p = upto;
      }
      if (total > laid_out->max_file_bytes) too_large(total);
    }
    laid_out->file_bytes = total;
    close(fd);
    return data;
  }

  std::string data;
  if (size > 0) data.reserve(static_cast<size_t>(size));
  char buf[65536];
  for (;;) {
    // Read straight into the string while it has room; files can grow, up
    // to the limit.
    size_t room = data.capacity() - data.size();
    size_t n;
    if (room >= sizeof buf) {
      size_t old = data.size();
      data.resize(data.capacity());
      n = read_some(data.data() + old, room);
      data.resize(old + n);
    } else {
      n = read_some(buf, sizeof buf);
      data.append(buf, n);
    }
    if (n == 0) break;
    if (data.size() > max_bytes) too_large(data.size());
  }
  close(fd);
  return data;
}

}  // namespace

std::string read_file(const std::string& path, std::uint64_t max_bytes) {
  return read_file_from(AT_FDCWD, path.c_str(), path, max_bytes, 0, false);
}

std::string read_laid_out_file(const std::string& path, std::uint64_t max_bytes, const LaidOutText& laid_out) {
  return read_file_from(AT_FDCWD, path.c_str(), path, max_bytes, 0, false, &laid_out);
}

std::string read_own_file_at(int dir_fd, const std::string& name, const std::string& shown, std::uint64_t max_bytes) {
  return read_file_from(dir_fd, name.c_str(), shown, max_bytes, O_NOFOLLOW, true);
}

std::string out_of_memory_message(const std::string& verb, const std::string& path) {
  std::string text = "not enough memory to " + verb + " \"" + path + "\"";
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    text += " (" + megabytes(static_cast<std::uint64_t>(st.st_size)) + ")";
  return text;
}

namespace replacing_file_hooks {
std::function<void()> before_commit;
std::function<int(const std::string&)> before_write;
bool named_only = false;
}  // namespace replacing_file_hooks

ReplacingFile::ReplacingFile(const std::string& path, ReplaceMode mode) : path_(path) {
  if (path.empty()) fail("cannot write", path, ENOENT);
  const bool private_file = mode == ReplaceMode::Private;
  // rename() replaces a link itself: a private file is never written through one.
  const std::string target = private_file ? path : final_target(path);
  size_t slash = target.rfind('/');
  name_ = slash == std::string::npos ? target : target.substr(slash + 1);
  dir_fd_ = open(dir_of(target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd_ < 0) fail("cannot write", path, errno);
  prepare(private_file);
}

ReplacingFile::ReplacingFile(int dir_fd, const std::string& name, const std::string& shown)
    : path_(shown), name_(name) {
  if (name.empty() || name.find('/') != std::string::npos) fail("cannot write", shown, EINVAL);
  dir_fd_ = fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (dir_fd_ < 0) fail("cannot write", shown, errno);
  prepare(true);
}

void ReplacingFile::prepare(bool private_file) {
  struct stat old;
  bool exists = fstatat(dir_fd_, name_.c_str(), &old, private_file ? AT_SYMLINK_NOFOLLOW : 0) == 0;
  if (!exists && errno != ENOENT) fail("cannot write", path_, errno);
  if (exists && S_ISDIR(old.st_mode)) fail("cannot write", path_, EISDIR);
  // Renaming over a device, pipe or socket would replace the node itself.
  if (exists && !S_ISREG(old.st_mode)) throw std::runtime_error("cannot write \"" + path_ + "\": not a regular file");
  if (private_file && exists && old.st_uid != geteuid())
    throw std::runtime_error("cannot write \"" + path_ + "\": the file belongs to another user");
  // A file that may not be written is not replaced either, although the
  // folder would allow the rename.
  if (exists && faccessat(dir_fd_, name_.c_str(), W_OK, 0) != 0) fail("cannot write", path_, errno);

  prefix_ = temp_prefix(dir_fd_, name_);
  remove_stale_temporaries(dir_fd_, prefix_);

  const mode_t bits = private_file ? 0600 : exists ? (old.st_mode & 07777) : (0666 & ~current_umask());
  if (!open_unnamed()) open_named();
  if (!private_file && exists && (old.st_uid != geteuid() || old.st_gid != getegid())) {
    // Keeps the owner where we may (as root); otherwise the file becomes ours.
    if (fchown(fd_, old.st_uid, old.st_gid) != 0) { /* not allowed: keep ours */ }
  }
  if (fchmod(fd_, bits) != 0) abandon(errno);
}

// A file without a name in the target's folder; false where the file system
// (or the kernel) has none to give.
bool ReplacingFile::open_unnamed() {
  if (replacing_file_hooks::named_only) return false;
  int fd = openat(dir_fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // commit() gives it a name through /proc.
  if (access(("/proc/self/fd/" + std::to_string(fd)).c_str(), F_OK) != 0 || flock(fd, LOCK_EX) != 0) {
    close(fd);
    return false;
  }
  fd_ = fd;
  unnamed_ = true;
  return true;
}

void ReplacingFile::open_named() {
  for (int attempt = 0;; ++attempt) {
    std::string name = prefix_ + random_chars();
    int fd = openat(dir_fd_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST && attempt < 100) continue;
      fail("cannot write", path_, errno);
    }
    // Locked for as long as we live, so that another save does not take it
    // for a killed writer's. One that came between the creation and the lock
    // may have removed it: then take another.
    struct stat st;
    if (flock(fd, LOCK_EX) == 0 && fstat(fd, &st) == 0 && st.st_nlink > 0) {
      fd_ = fd;
      tmp_ = name;
      return;
    }
    int err = errno;
    close(fd);
    unlinkat(dir_fd_, name.c_str(), 0);
    if (attempt >= 10) fail("cannot write", path_, err ? err : EEXIST);
  }
}

ReplacingFile::~ReplacingFile() {
  if (fd_ >= 0) close(fd_);
  if (!done_ && !tmp_.empty()) unlinkat(dir_fd_, tmp_.c_str(), 0);
  if (dir_fd_ >= 0) close(dir_fd_);
}

void ReplacingFile::abandon(int err) {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!tmp_.empty()) unlinkat(dir_fd_, tmp_.c_str(), 0);
  tmp_.clear();
  fail("cannot write", path_, err);
}

void ReplacingFile::write(std::string_view bytes) {
  if (fd_ < 0) throw std::logic_error("ReplacingFile::write after commit or failure");
  if (replacing_file_hooks::before_write) {
    if (const int err = replacing_file_hooks::before_write(path_)) abandon(err);
  }
  if (!write_all(fd_, bytes)) abandon(errno);
}

void ReplacingFile::commit() {
  if (fd_ < 0) throw std::logic_error("ReplacingFile::commit after commit or failure");
  if (fsync(fd_) != 0) abandon(errno);
  if (replacing_file_hooks::before_commit) replacing_file_hooks::before_commit();
  if (unnamed_) {
    // A name in the folder, then the rename over the target. The file stays
    // locked until it is in place, like a named one.
    const std::string proc = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0;; ++attempt) {
      std::string name = prefix_ + random_chars();
      if (linkat(AT_FDCWD, proc.c_str(), dir_fd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        tmp_ = name;
        break;
      }
      if (errno != EEXIST || attempt >= 100) abandon(errno);
    }
  }
  if (renameat(dir_fd_, tmp_.c_str(), dir_fd_, name_.c_str()) != 0) abandon(errno);
  done_ = true;
  // The content is on disk (fsync above): a failing close loses nothing.
  close(fd_);
  fd_ = -1;

  // Makes the rename itself durable; a failure here loses nothing.
  int dfd = openat(dir_fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
}

void write_file_replace(const std::string& path, std::string_view bytes) {
  write_file_replace(path, bytes, ReplaceMode::Usual);
}

void write_file_replace(const std::string& path, std::string_view bytes, ReplaceMode mode) {
  ReplacingFile file(path, mode);
  file.write(bytes);
  file.commit();
}

void write_file_replace_at(int dir_fd, const std::string& name, const std::string& shown, std::string_view bytes) {
  ReplacingFile file(dir_fd, name, shown);
  file.write(bytes);
  file.commit();
}

std::optional<FileStamp> file_stamp(const std::string& path) {
  // Stamped from the file that was read, so that the hash and the times
  // tell of the same version.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  struct stat st;
  if (fd < 0 ? ::stat(path.c_str(), &st) != 0 : fstat(fd, &st) != 0) {
    if (fd >= 0) close(fd);
    return std::nullopt;
  }
  FileStamp stamp;
  stamp.device = static_cast<std::uint64_t>(st.st_dev);
  stamp.inode = static_cast<std::uint64_t>(st.st_ino);
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  stamp.mtime_sec = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  stamp.mtime_nsec = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  stamp.ctime_sec = static_cast<std::int64_t>(st.st_ctim.tv_sec);
  stamp.ctime_nsec = static_cast<std::int64_t>(st.st_ctim.tv_nsec);
  if (fd < 0) return stamp;
  if (S_ISREG(st.st_mode) && stamp.size <= STAMP_HASH_MAX_BYTES) {
    std::uint64_t hash = 14695981039346656037ull;
    unsigned char buf[65536];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) != 0) {
      if (n < 0) {
        if (errno == EINTR) continue;
        hash = 0;
        break;
      }
      for (ssize_t i = 0; i < n; ++i) hash = (hash ^ buf[i]) * 1099511628211ull;
    }
    stamp.hash = hash;
  }
  close(fd);
  return stamp;
}

}  // namespace quorvane
