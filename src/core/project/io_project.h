// The project file: a Project as a JSON text (Project::to_dict and
// Project::from_dict are declared in model.h and defined with these).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/project/model.h"

namespace quorvane {

// Writes the project file at path, replacing it safely (write_file_replace).
// Throws std::runtime_error naming the path.
void save_project(const std::string& path, const Project& project);

// The largest project text that load_project holds (1 GB): a larger file is
// refused, before it is read when no indentation could bring it within.
// Save refuses to write what would be refused, so that whatever it writes
// opens again.
inline constexpr std::uint64_t MAX_PROJECT_FILE_BYTES = 1ull << 30;
// A larger file is read without the blanks that begin its lines (a project
// nested deep is mostly indentation), when what is left is no larger than
// MAX_PROJECT_FILE_BYTES, up to this size on disk (16 GB).
inline constexpr std::uint64_t MAX_PROJECT_LAID_OUT_BYTES = 16ull << 30;
// What a project file may hold besides its layout (128 MB), counted by
// json_content_bytes: white space between tokens is not counted, nor are the
// escapes and number forms that the writer chooses, so that a file opened
// once opens again after a save, however the save lays it out.
inline constexpr std::uint64_t MAX_PROJECT_CONTENT_BYTES = 128ull << 20;

// What a loaded project may keep in memory, by JsonCosts (what the reader
// holds besides is the file's text and its containers' room to grow): this
// many bytes per byte of file, plus PROJECT_MEMORY_FLOOR, and
// PROJECT_MEMORY_MAX at most.
// Every file that save_project writes needs less than this: the writer's
// layout takes at least a seventh of what each kind of value keeps (the
// tightest, a property of a large object with a two-letter key and a one-digit
// value, keeps 104 bytes for its 17). Files laid out more tightly whose values
// are so small and so many that they would need more (millions of bare
// elements or short properties without line breaks) are refused as soon as
// the values read so far and those the rest of the file must hold pass the
// limit, which the reader looks ahead for once it is on pace to pass it.
inline constexpr std::uint64_t PROJECT_MEMORY_PER_FILE_BYTE = 7;
inline constexpr std::uint64_t PROJECT_MEMORY_FLOOR = 64ull << 20;
inline constexpr std::uint64_t PROJECT_MEMORY_MAX = 1ull << 30;

// The limits of a read; tests pass smaller ones to show at small sizes what
// the defaults do at large ones.
struct ProjectLimits {
  std::uint64_t content_bytes = MAX_PROJECT_CONTENT_BYTES;
  std::uint64_t memory_floor = PROJECT_MEMORY_FLOOR;
  std::uint64_t memory_max = PROJECT_MEMORY_MAX;
  constexpr std::uint64_t memory(std::uint64_t file_bytes) const {
    const std::uint64_t m = PROJECT_MEMORY_PER_FILE_BYTE * file_bytes + memory_floor;
    return m < memory_max ? m : memory_max;
  }
};

// Reads the project file at path; one larger than MAX_PROJECT_FILE_BYTES is
// refused before it is read. Throws std::runtime_error whose message
// names the path and what failed: the file system, UTF-8, the JSON text (with
// line and column) or a member (with the element's index and id).
Project load_project(const std::string& path);

// The text that save_project writes: json.dumps(to_dict(), indent=2) bytes.
std::string dump_project(const Project& project);

// The same text without layout (no line breaks, indents or blanks), as
// recovery copies are kept: it grows with what the project holds, however
// deeply its values nest, and reads back as any project file.
std::string dump_project_compact(const Project& project);
// Writes that text, a piece at a time, as a private replacement of the file
// name in the folder held open as dir_fd (write_file_replace_at), refusing
// as save_project does what could not be opened again with limits (a
// recovery copy is read with a memory floor of its own).
// save_project, refusing by other limits than the reader's own (tests show
// at small sizes what the defaults do at large ones).
void save_project(const std::string& path, const Project& project, const ProjectLimits& limits);
void save_project_compact_at(int dir_fd, const std::string& name, const std::string& shown, const Project& project,
                             const ProjectLimits& limits = {});

// What the reader would meet in the file that the writer makes of a project:
// the file's bytes, its content besides the layout (json_content_bytes) and
// what the elements keep in memory once read (element_held_bytes), the
// measure by which the reader refuses a file.
struct ProjectFileMeasure {
  std::uint64_t file_bytes = 0, content_bytes = 0, held_bytes = 0;
  std::uint64_t indentation_bytes = 0;  // the blanks that begin its lines
};
// Counts without writing (a pass of the writer over the project).
ProjectFileMeasure measure_project_file(const Project& project, bool compact);
// The reader's reason for refusing such a file, "" when it would open it.
std::string why_project_file_cannot_be_opened(const ProjectFileMeasure& m, const ProjectLimits& limits = {});
// Throws std::runtime_error "cannot write \"{path}\": it could not be opened
// again: {the reader's reason}" when the file of project would be refused;
// save_project and save_project_compact_at check this before they write.
void check_project_can_be_opened(const std::string& path, const Project& project, bool compact,
                                 const ProjectLimits& limits = {});

// A project from the bytes of a project file, by the rules of load_project.
// Elements are converted as they are read, so the parsed document is never
// held whole. Throws JsonError for JSON syntax, std::runtime_error otherwise.
// file_bytes: the size of the file the bytes come from, when they were read
// without its indentation (0: bytes.size()); the memory limit is that of
// the file's size.
Project load_project_from_bytes(std::string_view bytes, const ProjectLimits& limits = {}, std::uint64_t file_bytes = 0);

}  // namespace quorvane
