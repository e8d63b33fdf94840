// The palettes that the styling tests run over: every row of THEMES and one
// of middle lightness that no row has, since the styling must hold for any
// palette, not only for a very dark and a very light one; and which style
// options are colours.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/project/themes_table.h"

namespace quorvane::testing {

// Its panel lies where clam's own focus and border colours read worst.
inline constexpr ThemeColours MID_TONE_PALETTE = {
    .bg = "#334155",     .panel = "#273449",  .surface = "#2f3e55",  .fg = "#f1f5f9",   .fg_dim = "#cbd5e1",
    .accent = "#2563eb", .entry_bg = "#1e293b", .outline = "#475569", .select = "#1d4ed8"};

// Each palette with a name to report it by.
inline std::vector<std::pair<std::string, ThemeColours>> test_palettes() {
  std::vector<std::pair<std::string, ThemeColours>> out;
  for (const ThemeRow& row : THEMES) out.emplace_back(std::string(row.name), row.colours);
  out.emplace_back("mid-tone (no row)", MID_TONE_PALETTE);
  return out;
}

// A style or element option that holds a colour, by its name.
inline bool is_colour_option(std::string_view option) {
  for (std::string_view end : {"color", "background", "foreground"})
    if (option.ends_with(end)) return true;
  return false;
}

}  // namespace quorvane::testing
