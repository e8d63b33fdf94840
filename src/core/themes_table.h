// The colour palettes as data: one row per theme. The program's styling
// (ui/themes) takes all nine colours of a row; the Python export writes six
// of them into the script's own THEMES. A palette is one row here.
#pragma once

#include <string_view>

namespace quorvane {

// Colours as "#rrggbb".
struct ThemeColours {
  std::string_view bg, panel, surface, fg, fg_dim, accent, entry_bg, outline, select;
};

struct ThemeRow {
  std::string_view name;
  ThemeColours colours;
};

// The first row is also the palette of a name no row has.
inline constexpr ThemeRow THEMES[] = {
    {"dark",
     {.bg = "#0c0c0e", .panel = "#0e1117", .surface = "#10131a", .fg = "#e6e6e6", .fg_dim = "#9aa0aa",
      .accent = "#990000", .entry_bg = "#141a24", .outline = "#2a2f3a", .select = "#990000"}},
    {"light",
     {.bg = "#f3f4f6", .panel = "#ffffff", .surface = "#ffffff", .fg = "#111827", .fg_dim = "#4b5563",
      .accent = "#2563eb", .entry_bg = "#ffffff", .outline = "#d1d5db", .select = "#2563eb"}},
};

// The row of a theme name, or the first row.
constexpr const ThemeRow& theme_row(std::string_view name) {
  for (const ThemeRow& row : THEMES)
    if (row.name == name) return row;
  return THEMES[0];
}

// A colour key: its name and where a row holds its colour.
struct ThemeKey {
  std::string_view name;
  std::string_view ThemeColours::*colour;
};

// The keys of each palette in the exported script's THEMES, in its order.
inline constexpr ThemeKey SCRIPT_THEME_KEYS[] = {
    {"bg", &ThemeColours::bg},           {"panel", &ThemeColours::panel},       {"surface", &ThemeColours::surface},
    {"fg", &ThemeColours::fg},           {"entry_bg", &ThemeColours::entry_bg}, {"accent", &ThemeColours::accent},
};

}  // namespace quorvane
