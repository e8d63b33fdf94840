// The palettes' rows. Only this file sees them as constants, so a change to
// one row rebuilds this file alone.
#include "core/project/themes_table.h"

namespace quorvane {

namespace {

// The first row is also the palette of a name no row has.
constexpr ThemeRow ROWS[] = {
    {"dark",
     {.bg = "#0c0c0e", .panel = "#0e1117", .surface = "#10131a", .fg = "#e6e6e6", .fg_dim = "#9aa0aa",
      .accent = "#990000", .entry_bg = "#141a24", .outline = "#2a2f3a", .select = "#990000"}},
    {"light",
     {.bg = "#f3f4f6", .panel = "#ffffff", .surface = "#ffffff", .fg = "#111827", .fg_dim = "#4b5563",
      .accent = "#2563eb", .entry_bg = "#ffffff", .outline = "#d1d5db", .select = "#2563eb"}},
};

}  // namespace

constinit const std::span<const ThemeRow> THEMES{ROWS};

const ThemeRow& theme_row(std::string_view name) {
  for (const ThemeRow& row : ROWS)
    if (row.name == name) return row;
  return ROWS[0];
}

}  // namespace quorvane
