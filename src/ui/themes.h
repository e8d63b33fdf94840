// The one-time styling of the toolkit from a palette row.
#pragma once

#include <string>
#include <string_view>

#include "core/project/themes_table.h"
#include "tk/tk.h"

namespace quorvane {

// The palette of a theme name; the first row's for a name the table lacks.
const ThemeColours& theme_named(std::string_view name);

// Styles the toolkit for the window `root` with the palette of a theme
// name and returns the palette.
ThemeColours apply_theme(tk::Interp& interp, const std::string& root, std::string_view theme_name);

// The same with the palette itself, which need not be a row of THEMES.
ThemeColours apply_theme(tk::Interp& interp, const std::string& root, const ThemeColours& colours);

}  // namespace quorvane
