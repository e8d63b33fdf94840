#include "builder/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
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

// The path that a chain of symbolic links ends at; the end itself need not
// exist (a dangling link is written through, as open() would).
std::string final_target(const std::string& path) {
  std::string p = path;
  for (int hops = 0;; ++hops) {
    struct stat st;
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    if (hops >= 40) fail("cannot write", path, ELOOP);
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

}  // namespace

std::string read_file(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail("cannot read", path, errno);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    int err = errno;
    close(fd);
    fail("cannot read", path, err);
  }
  if (S_ISDIR(st.st_mode)) {
    close(fd);
    fail("cannot read", path, EISDIR);
  }
  std::string data;
  if (S_ISREG(st.st_mode) && st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    // Read straight into the string while it has room; files can grow.
    size_t room = data.capacity() - data.size();
    ssize_t n;
    if (room >= sizeof buf) {
      size_t old = data.size();
      data.resize(data.capacity());
      n = read(fd, data.data() + old, room);
      data.resize(old + (n > 0 ? static_cast<size_t>(n) : 0));
    } else {
      n = read(fd, buf, sizeof buf);
      if (n > 0) data.append(buf, static_cast<size_t>(n));
    }
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      close(fd);
      fail("cannot read", path, err);
    }
  }
  close(fd);
  return data;
}

ReplacingFile::ReplacingFile(const std::string& path) : path_(path) {
  if (path.empty()) fail("cannot write", path, ENOENT);
  target_ = final_target(path);

  struct stat old;
  bool exists = stat(target_.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) fail("cannot write", path, errno);
  if (exists && S_ISDIR(old.st_mode)) fail("cannot write", path, EISDIR);
  // Renaming over a device, pipe or socket would replace the node itself.
  if (exists && !S_ISREG(old.st_mode)) throw std::runtime_error("cannot write \"" + path + "\": not a regular file");
  // A file that may not be written is not replaced either, although the
  // folder would allow the rename.
  if (exists && access(target_.c_str(), W_OK) != 0) fail("cannot write", path, errno);

  size_t slash = target_.rfind('/');
  std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  tmp_ = dir_of(target_) + "/." + base + ".tmp-XXXXXX";
  fd_ = mkostemp(tmp_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    tmp_.clear();
    fail("cannot write", path, errno);
  }

  mode_t mode = exists ? (old.st_mode & 07777) : (0666 & ~current_umask());
  if (exists && (old.st_uid != geteuid() || old.st_gid != getegid())) {
    // Keeps the owner where we may (as root); otherwise the file becomes ours.
    if (fchown(fd_, old.st_uid, old.st_gid) != 0) { /* not allowed: keep ours */ }
  }
  if (fchmod(fd_, mode) != 0) abandon(errno);
}

ReplacingFile::~ReplacingFile() {
  if (fd_ >= 0) close(fd_);
  if (!done_ && !tmp_.empty()) unlink(tmp_.c_str());
}

void ReplacingFile::abandon(int err) {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (!tmp_.empty()) unlink(tmp_.c_str());
  tmp_.clear();
  fail("cannot write", path_, err);
}

void ReplacingFile::write(std::string_view bytes) {
  if (fd_ < 0) throw std::logic_error("ReplacingFile::write after commit or failure");
  if (!write_all(fd_, bytes)) abandon(errno);
}

void ReplacingFile::commit() {
  if (fd_ < 0) throw std::logic_error("ReplacingFile::commit after commit or failure");
  if (fsync(fd_) != 0) abandon(errno);
  int rc = close(fd_);
  fd_ = -1;
  if (rc != 0) abandon(errno);
  if (rename(tmp_.c_str(), target_.c_str()) != 0) abandon(errno);
  done_ = true;

  // Makes the rename itself durable; a failure here loses nothing.
  int dfd = open(dir_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
}

void write_file_replace(const std::string& path, std::string_view bytes) {
  ReplacingFile file(path);
  file.write(bytes);
  file.commit();
}

}  // namespace quorvane
