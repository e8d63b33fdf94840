// The colour palettes and the one-time styling of the toolkit.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tk/tk.h"

namespace quorvane {

// The colours of a theme: a row of THEMES (core/project/themes_table.h).
struct Theme {
  std::string bg, panel, surface, fg, fg_dim, accent, entry_bg, outline, select;
};

// The palette of a theme name; the first row's for a name the table lacks.
Theme theme_named(std::string_view name);

// Styles the toolkit for the window `root` and returns the palette.
Theme apply_theme(tk::Interp& interp, const std::string& root, std::string_view theme_name);

}  // namespace quorvane
