// The two colour palettes and the one-time styling of the toolkit.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tk/tk.h"

namespace quorvane {

// The nine theme colours; panels look them up by key name with get().
struct Theme {
  std::string bg, panel, surface, fg, fg_dim, accent, entry_bg, outline, select;
  // The colour of a key ("bg", "panel", ...); "" for an unknown key.
  const std::string& get(std::string_view key) const;
};

extern const std::vector<std::pair<std::string, Theme>> THEMES;

// The palette of a theme name; the dark one for a name the table lacks.
const Theme& theme_named(std::string_view name);

// Styles the toolkit for the window `root` and returns the palette.
Theme apply_theme(tk::Interp& interp, const std::string& root, std::string_view theme_name);

}  // namespace quorvane
