// The project file: a Project as a JSON text (Project::to_dict and
// Project::from_dict are declared in model.h and defined with these).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/model.h"

namespace quorvane {

// Writes the project file at path, replacing it safely (write_file_replace).
// Throws std::runtime_error naming the path.
void save_project(const std::string& path, const Project& project);

// The largest project file that load_project reads (128 MB).
inline constexpr std::uint64_t MAX_PROJECT_FILE_BYTES = 128ull << 20;

// Memory that loading may take besides the file's own text: this many bytes
// per byte of file, plus PROJECT_MEMORY_FLOOR, so that with the text the
// peak stays within 6 bytes per byte (plus the floor) whatever the file's
// shape. Usual projects take 2 to 4; a file whose values are so small and so
// many that they would need more (millions of tiny numbers, empty arrays or
// deeply nested ones in a property, or bare elements) is refused as soon as
// its values pass the limit. The largest file accepted so needs at most
// about 830 MB at its peak, which a modest machine has.
inline constexpr std::uint64_t PROJECT_MEMORY_PER_FILE_BYTE = 5;
inline constexpr std::uint64_t PROJECT_MEMORY_FLOOR = 64ull << 20;
constexpr std::uint64_t project_memory_limit(std::uint64_t file_bytes) {
  return PROJECT_MEMORY_PER_FILE_BYTE * file_bytes + PROJECT_MEMORY_FLOOR;
}

// Reads the project file at path; one larger than MAX_PROJECT_FILE_BYTES is
// refused before it is read. Throws std::runtime_error whose message
// names the path and what failed: the file system, UTF-8, the JSON text (with
// line and column) or a member (with the element's index and id).
Project load_project(const std::string& path);

// The text that save_project writes: json.dumps(to_dict(), indent=2) bytes.
std::string dump_project(const Project& project);

// A project from the bytes of a project file, by the rules of load_project.
// Elements are converted as they are read, so the parsed document is never
// held whole. Throws JsonError for JSON syntax, std::runtime_error otherwise.
Project load_project_from_bytes(std::string_view bytes);

}  // namespace quorvane
