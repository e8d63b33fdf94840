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

// The largest project file that load_project reads (128 MB). Loading takes
// from about 3 bytes of memory per byte of file (elements with a few props)
// up to about 6 (bare elements): the text and the elements it becomes. So
// the largest file accepted needs at most about 750 MB at its peak, which a
// modest machine has.
inline constexpr std::uint64_t MAX_PROJECT_FILE_BYTES = 128ull << 20;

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
