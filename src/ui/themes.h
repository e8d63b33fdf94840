// The colour palettes and the one-time styling of the toolkit.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tk/tk.h"

namespace quorvane {

// The colours of a theme.
struct Theme {
  std::string bg, panel, surface, fg, fg_dim, accent, entry_bg, outline, select;
};

extern const std::vector<std::pair<std::string, Theme>> THEMES;

// The palette of a theme name; the dark one for a name the table lacks.
const Theme& theme_named(std::string_view name);

// Styles the toolkit for the window `root` and returns the palette.
Theme apply_theme(tk::Interp& interp, const std::string& root, std::string_view theme_name);

}  // namespace quorvane
