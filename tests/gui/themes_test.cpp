// The program's styling takes its palettes from the one theme table.
#include "core/project/themes_table.h"
#include "gui_fixture.h"
#include "ui/themes.h"

using namespace quorvane;
using quorvane::testing::GuiTest;

using Themes = GuiTest;

namespace {

std::vector<std::string> colours_of(const Theme& t) {
  return {t.bg, t.panel, t.surface, t.fg, t.fg_dim, t.accent, t.entry_bg, t.outline, t.select};
}
std::vector<std::string> colours_of(const ThemeColours& c) {
  return {std::string(c.bg),     std::string(c.panel),    std::string(c.surface),
          std::string(c.fg),     std::string(c.fg_dim),   std::string(c.accent),
          std::string(c.entry_bg), std::string(c.outline), std::string(c.select)};
}

}  // namespace

// Each row styles the toolkit with its own colours and is returned whole; a
// name no row has gets the first row, as the program starts with.
TEST_F(Themes, EveryRowStylesTheToolkitAndUnknownNamesGetTheFirst) {
  EXPECT_EQ(colours_of(app->t), colours_of(THEMES[0].colours));
  for (const ThemeRow& row : THEMES) {
    SCOPED_TRACE(std::string(row.name));
    Theme t = apply_theme(ip(), ".", row.name);
    EXPECT_EQ(colours_of(t), colours_of(row.colours));
    EXPECT_EQ(tcl({".", "cget", "-background"}), row.colours.bg);
    EXPECT_EQ(tcl({"ttk::style", "lookup", "TLabel", "-foreground"}), row.colours.fg);
    EXPECT_EQ(tcl({"ttk::style", "lookup", "TFrame", "-background"}), row.colours.panel);
    EXPECT_EQ(tcl({"ttk::style", "lookup", "TEntry", "-fieldbackground"}), row.colours.entry_bg);
    EXPECT_EQ(tcl({"ttk::style", "lookup", "Accent.TButton", "-background", "active"}), row.colours.accent);
  }
  for (const char* name : {"blue", "", "Dark"})
    EXPECT_EQ(colours_of(apply_theme(ip(), ".", name)), colours_of(THEMES[0].colours)) << name;
}
