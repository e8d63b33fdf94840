// The Python export. TEMPORARY declaration for the Render View branch; the
// generator's own header replaces this file on merge.
#pragma once

#include <string>

#include "builder/model.h"

namespace quorvane {

// The complete text of a standalone Python 3 script that rebuilds the
// project's window with Tk; class_name names its window class.
std::string export_python(const Project& project, const std::string& class_name = "App");

}  // namespace quorvane
