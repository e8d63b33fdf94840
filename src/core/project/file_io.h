// Whole-file reading and the safe-replace writer used by project saves and
// the exporters.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// The whole content of the regular file at path, when it holds at most
// max_bytes. Never waits: a named pipe, a device or a socket is refused
// without being read. Throws std::runtime_error naming the path and the
// reason (not found, access denied, is a directory, not a regular file, too
// large).
std::string read_file(const std::string& path, std::uint64_t max_bytes = UINT64_MAX);
// The same for a text laid out in indented lines (a project file): a file of
// more than max_bytes, up to laid_out.max_file_bytes, is held without the
// blanks that begin its lines, when what is left holds at most max_bytes.
// laid_out.file_bytes receives the size of the file read.
struct LaidOutText {
  std::uint64_t max_file_bytes;
  mutable std::uint64_t file_bytes = 0;
};
std::string read_laid_out_file(const std::string& path, std::uint64_t max_bytes, const LaidOutText& laid_out);
// The same for the file `name` in the folder held open as dir_fd, never
// through a link at that name, and only when the file belongs to the user;
// messages name it `shown`.
std::string read_own_file_at(int dir_fd, const std::string& name, const std::string& shown,
                             std::uint64_t max_bytes = UINT64_MAX);

// The text of an allocation failure while working on the file at path:
// "not enough memory to {verb} \"{path}\" (N MB)", N being the file's size
// (left out when the file has none to tell).
std::string out_of_memory_message(const std::string& verb, const std::string& path);

// Replaces the content of the file at path with bytes, or creates it, without
// ever leaving a half-written file: the bytes go to a temporary file in the
// same folder, which is flushed to disk and then renamed over the target.
// Where the file system allows, that file has no name until it is complete
// (O_TMPFILE): a process killed half-way leaves nothing behind. Otherwise it
// is a hidden ".{name}.tmp-XXXXXX", locked while its writer lives; a later
// replacement of the same file removes those that nobody holds any more.
// The temporary name keeps within the file system's name length.
// A symbolic link is written through to its final target, but only where the
// kernel's protected_symlinks rule would follow it (the user's own link, or
// one in a folder that is not sticky and world-writable, or one of the
// folder's owner); another user's link is refused, named. An existing file
// keeps its permission bits (and, where allowed, its owner); a new one gets
// 0666 less the umask. On failure the old file is untouched, the temporary
// file is gone, and std::runtime_error names the path and the OS error.
void write_file_replace(const std::string& path, std::string_view bytes);

// How ReplacingFile treats its target.
enum class ReplaceMode {
  // As described above: links followed, permissions kept or from the umask.
  Usual,
  // For files in a folder of the user's own: the name itself is replaced,
  // never followed through a link; what stands there must be a regular file
  // owned by the user, and a new file is made 0600.
  Private,
};
void write_file_replace(const std::string& path, std::string_view bytes, ReplaceMode mode);
// A private replacement of the file `name` in the folder held open as
// dir_fd: every step goes from that descriptor, so a folder swapped in at
// the folder's path meanwhile is never written. Messages name it `shown`.
void write_file_replace_at(int dir_fd, const std::string& name, const std::string& shown, std::string_view bytes);

// The same replacement for content written piece by piece: the pieces go to
// a temporary file, commit() puts it in place of the target, and destroying
// the object without commit() (after a failure) removes the temporary file.
class ReplacingFile {
 public:
  explicit ReplacingFile(const std::string& path, ReplaceMode mode = ReplaceMode::Usual);
  // Private, relative to the folder held open as dir_fd (which is not taken
  // over), as write_file_replace_at.
  ReplacingFile(int dir_fd, const std::string& name, const std::string& shown);
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  void write(std::string_view bytes);
  void commit();

 private:
  [[noreturn]] void abandon(int err);
  void prepare(bool private_file);
  bool open_unnamed();
  void open_named();

  std::string path_;    // as given, for messages
  std::string name_;    // the target's name in its folder (the end of any chain of links)
  int dir_fd_ = -1;     // that folder, held so that every step names the same one
  std::string prefix_;  // temporary names: prefix_ and six characters
  std::string tmp_;     // the temporary file's name in the folder, once it has one
  int fd_ = -1;
  bool unnamed_ = false;
  bool done_ = false;
};

// What tells one version of a file from another without reading it: the
// file (device and inode, so a replacement shows), its size, the time of its
// last change and the time its inode last changed. Anyone can put a file's
// modification time back (touch -r); nobody but the kernel sets the ctime,
// so a rewrite in place at the same size still shows. A file of up to
// STAMP_HASH_MAX_BYTES also gives a hash of its bytes (FNV-1a, 64 bits;
// 0 for larger files and those that cannot be read), which shows such a
// rewrite even within one tick of the file system's clock. Symbolic links
// are followed.
inline constexpr std::uint64_t STAMP_HASH_MAX_BYTES = 4u << 20;
struct FileStamp {
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t mtime_sec = 0, mtime_nsec = 0;
  std::int64_t ctime_sec = 0, ctime_nsec = 0;
  std::uint64_t hash = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of the file at path as it stands now; nullopt when there is none
// to take (no such file, or it cannot be looked at).
std::optional<FileStamp> file_stamp(const std::string& path);

// Test hooks of ReplacingFile.
namespace replacing_file_hooks {
// Run by commit() after the last byte is flushed, before the file is put in
// place (a test stops or kills the process there).
extern std::function<void()> before_commit;
// Run by write() before each piece with the path as given: an errno value
// other than 0 fails the write as the OS would (a test's full disk).
extern std::function<int(const std::string&)> before_write;
// Skips the unnamed temporary file, as on a file system without O_TMPFILE.
extern bool named_only;
}  // namespace replacing_file_hooks

}  // namespace quorvane
