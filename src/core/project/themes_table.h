// The colour palettes as data: one row per theme. The program's styling
// (ui/themes) takes all nine colours of a row; the Python export writes six
// of them into the script's own THEMES. A palette is one row here.
#pragma once

#include <span>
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

// The rows (themes_table.cpp); the first is also the palette of a name no
// row has.
extern const std::span<const ThemeRow> THEMES;

// The row of a theme name, or the first row.
const ThemeRow& theme_row(std::string_view name);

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
