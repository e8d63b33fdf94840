// The Python export: a standalone Tk script that rebuilds the designed window.
// Its literal rules (py_literals.h) and identifier rules (py_names.h) come
// with it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/project/model.h"
#include "core/export/py_literals.h"
#include "core/export/py_names.h"

namespace quorvane {

// The whole script text for project, with a window class named class_name.
// Reads the project only. Throws std::runtime_error when the window size is
// below 1 on either axis, when a present "font", or a Button's "command", is
// not text, and when a font's size word holds digit characters that are not
// decimal digits.
std::string export_python(const Project& project, const std::string& class_name = "App");

}  // namespace quorvane
