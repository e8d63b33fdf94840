#include "core/recovery.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <stdexcept>

#include "core/io_project.h"

namespace quorvane {

namespace {

const char* const HEADER = "quorvane recovery 1\n";

std::string home_folder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/') return pw->pw_dir;
  throw std::runtime_error("no home folder to keep unsaved work in");
}

// Makes path and its missing parents, new ones private to the user.
void make_folders(const std::string& path) {
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      throw std::runtime_error("cannot make \"" + part + "\": " + std::strerror(errno));
  }
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw std::runtime_error("cannot make \"" + path + "\": not a folder");
}

std::string about_text(std::int64_t time, const std::optional<std::string>& original,
                       const std::optional<FileStamp>& stamp) {
  std::ostringstream out;
  out << HEADER << "time " << time << "\n";
  if (stamp)
    out << "stamp " << stamp->device << ' ' << stamp->inode << ' ' << stamp->size << ' ' << stamp->mtime_sec << ' '
        << stamp->mtime_nsec << "\n";
  else
    out << "stamp -\n";
  if (original) out << "file " << *original;
  return out.str();
}

// Reads the companion file into copy; a missing or foreign one leaves the
// copy untitled, with the time of the project copy itself.
void read_about(RecoveryCopy& copy) {
  struct stat st;
  if (::stat(copy.path.c_str(), &st) == 0) {
    copy.time = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    copy.written_ns = copy.time * 1000000000 + st.st_mtim.tv_nsec;
  }
  std::string text;
  try {
    text = read_file(copy.about, 1 << 20);
  } catch (const std::exception&) {
    return;
  }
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
      if (line >> t) copy.time = t;
    } else if (key == "stamp") {
      FileStamp s;
      if (line >> s.device >> s.inode >> s.size >> s.mtime_sec >> s.mtime_nsec) copy.stamp = s;
    }
    at = end + 1;
  }
}

}  // namespace

std::string recovery_folder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string base = state && state[0] == '/' ? std::string(state) : home_folder() + "/.local/state";
  return base + "/quorvane/recovery";
}

std::string write_recovery_copy(const Project& project, const std::optional<std::string>& original,
                                const std::optional<FileStamp>& stamp) {
  const std::string folder = recovery_folder();
  make_folders(folder);
  const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
  std::string stem = folder + "/" + std::to_string(now) + "-" + std::to_string(::getpid());
  for (int n = 2; ::access((stem + ".json").c_str(), F_OK) == 0 || ::access((stem + ".about").c_str(), F_OK) == 0; ++n)
    stem = folder + "/" + std::to_string(now) + "-" + std::to_string(::getpid()) + "-" + std::to_string(n);
  // The companion first: a copy is never seen without it.
  write_file_replace(stem + ".about", about_text(now, original, stamp));
  try {
    save_project(stem + ".json", project);
  } catch (...) {
    ::unlink((stem + ".about").c_str());
    throw;
  }
  return stem + ".json";
}

std::vector<RecoveryCopy> list_recovery_copies() {
  std::vector<RecoveryCopy> out;
  std::string folder;
  try {
    folder = recovery_folder();
  } catch (const std::exception&) {
    return out;
  }
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return out;
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name.size() <= 5 || name[0] == '.' || name.compare(name.size() - 5, 5, ".json") != 0) continue;
    RecoveryCopy copy;
    copy.path = folder + "/" + name;
    copy.about = folder + "/" + name.substr(0, name.size() - 5) + ".about";
    read_about(copy);
    out.push_back(std::move(copy));
  }
  ::closedir(dir);
  std::stable_sort(out.begin(), out.end(), [](const RecoveryCopy& a, const RecoveryCopy& b) {
    return a.time != b.time ? a.time > b.time : a.written_ns > b.written_ns;
  });
  return out;
}

void remove_recovery_copy(const RecoveryCopy& copy) {
  ::unlink(copy.path.c_str());
  ::unlink(copy.about.c_str());
}

}  // namespace quorvane
