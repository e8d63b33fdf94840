// Whole-file reading and the safe-replace writer used by project saves and
// the exporters.
#pragma once

#include <string>
#include <string_view>

namespace quorvane {

// The whole content of the file at path. Throws std::runtime_error naming the
// path and the reason (not found, access denied, is a directory, ...).
std::string read_file(const std::string& path);

// Replaces the content of the file at path with bytes, or creates it, without
// ever leaving a half-written file: the bytes go to a temporary file in the
// same folder, which is flushed to disk and then renamed over the target.
// A symbolic link is written through to its final target. An existing file
// keeps its permission bits (and, where allowed, its owner); a new one gets
// 0666 less the umask. On failure the old file is untouched, the temporary
// file is gone, and std::runtime_error names the path and the OS error.
void write_file_replace(const std::string& path, std::string_view bytes);

// The same replacement for content written piece by piece: the pieces go to
// a temporary file, commit() puts it in place of the target, and destroying
// the object without commit() (after a failure) removes the temporary file.
class ReplacingFile {
 public:
  explicit ReplacingFile(const std::string& path);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  void write(std::string_view bytes);
  void commit();

 private:
  [[noreturn]] void abandon(int err);

  std::string path_;    // as given, for messages
  std::string target_;  // the end of any chain of symbolic links
  std::string tmp_;
  int fd_ = -1;
  bool done_ = false;
};

}  // namespace quorvane
