// The colour palettes as data: one row per theme. The program's styling
// (ui/themes) takes all nine colours of a row; the Python export writes six
// of them into the script's own THEMES. A palette is one row here.
#pragma once

#include <iterator>
#include <span>
#include <string_view>

namespace quorvane {

// Colours as "#rrggbb". The views point into the rows below or into
// other text that lives as long as the program (a literal).
struct ThemeColours {
  std::string_view bg, panel, surface, fg, fg_dim, accent, entry_bg, outline, select;

  bool operator==(const ThemeColours&) const = default;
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

// Every key of a palette, in the order of ThemeColours.
inline constexpr ThemeKey THEME_KEYS[] = {
    {"bg", &ThemeColours::bg},           {"panel", &ThemeColours::panel},       {"surface", &ThemeColours::surface},
    {"fg", &ThemeColours::fg},           {"fg_dim", &ThemeColours::fg_dim},     {"accent", &ThemeColours::accent},
    {"entry_bg", &ThemeColours::entry_bg}, {"outline", &ThemeColours::outline}, {"select", &ThemeColours::select},
};
// A key added to ThemeColours and not here would go unseen by what walks
// the keys.
static_assert(sizeof(ThemeColours) == std::size(THEME_KEYS) * sizeof(std::string_view));

// The keys of each palette in the exported script's THEMES, in its order.
inline constexpr ThemeKey SCRIPT_THEME_KEYS[] = {
    {"bg", &ThemeColours::bg},           {"panel", &ThemeColours::panel},       {"surface", &ThemeColours::surface},
    {"fg", &ThemeColours::fg},           {"entry_bg", &ThemeColours::entry_bg}, {"accent", &ThemeColours::accent},
};

}  // namespace quorvane
