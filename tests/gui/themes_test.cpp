// The program's styling takes its palettes from the one theme table.
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/project/themes_table.h"
#include "gui_fixture.h"
#include "test_palettes.h"
#include "ui/themes.h"

using namespace quorvane;
using quorvane::testing::GuiTest;

using Themes = GuiTest;

namespace {

// The nine colours by key name, so that a difference names its key.
std::map<std::string, std::string> colours_of(const ThemeColours& c) {
  std::map<std::string, std::string> out;
  for (const ThemeKey& key : THEME_KEYS) out[std::string(key.name)] = std::string(c.*key.colour);
  return out;
}

}  // namespace

// Each row styles the toolkit with its own colours and is returned whole; a
// name no row has gets the first row, as the program starts with.
TEST_F(Themes, EveryRowStylesTheToolkitAndUnknownNamesGetTheFirst) {
  EXPECT_EQ(colours_of(app->t), colours_of(THEMES[0].colours));
  for (const ThemeRow& row : THEMES) {
    SCOPED_TRACE(std::string(row.name));
    ThemeColours t = apply_theme(ip(), ".", row.name);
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

// No colour of clam's own stays on the program's windows, whatever the
// palette: every colour option that clam's own script gives a style, in any
// state, and every colour option of clam's elements, which an element draws
// in its built-in colour where no style sets one, resolves to a colour of
// the palette. The styles are those that clam's script names, read from the
// script itself.
TEST_F(Themes, EveryColourOfTheThemeComesFromThePalette) {
  const std::string script_path = tcl({"file", "join", tcl({"set", "::ttk::library"}), "clamTheme.tcl"});
  std::ifstream in(script_path);
  ASSERT_TRUE(in) << script_path;
  const std::string script{std::istreambuf_iterator<char>(in), {}};
  std::set<std::string> styles = {"."};
  const std::regex named(R"re(ttk::style\s+(?:configure|map)\s+"?([^\s"]+)"?)re");
  for (auto m = std::sregex_iterator(script.begin(), script.end(), named); m != std::sregex_iterator(); ++m)
    styles.insert((*m)[1].str());
  ASSERT_GE(styles.size(), 10u) << script_path;  // the script's settings were found

  for (const auto& [name, colours] : quorvane::testing::test_palettes()) {
    SCOPED_TRACE(name);
    apply_theme(ip(), ".", colours);
    std::set<std::string> palette;
    for (const ThemeKey& key : THEME_KEYS) palette.insert(std::string(colours.*key.colour));
    auto expect_from_palette = [&](const std::string& where, const std::string& colour) {
      EXPECT_TRUE(palette.contains(colour)) << where << " is " << colour;
    };
    for (const std::string& style : styles) {
      const std::vector<tk::Obj> set = ip().call({"ttk::style", "configure", style}).elements(ip().raw());
      for (size_t i = 0; i + 1 < set.size(); i += 2)
        if (quorvane::testing::is_colour_option(set[i].str())) expect_from_palette(style + " " + set[i].str(), set[i + 1].str());
      const std::vector<tk::Obj> maps = ip().call({"ttk::style", "map", style}).elements(ip().raw());
      for (size_t i = 0; i + 1 < maps.size(); i += 2) {
        if (!quorvane::testing::is_colour_option(maps[i].str())) continue;
        const std::vector<tk::Obj> pairs = maps[i + 1].elements(ip().raw());
        for (size_t j = 0; j + 1 < pairs.size(); j += 2)
          expect_from_palette(style + " " + maps[i].str() + " {" + pairs[j].str() + "}", pairs[j + 1].str());
      }
    }
    for (const tk::Obj& element : ip().call({"ttk::style", "element", "names"}).elements(ip().raw()))
      for (const tk::Obj& option : ip().call({"ttk::style", "element", "options", element}).elements(ip().raw()))
        if (quorvane::testing::is_colour_option(option.str()))
          expect_from_palette(element.str() + " " + option.str(), tcl({"ttk::style", "lookup", ".", option}));
  }
}

// A newer clam maps colours that the styling does not name (Tk 8.6.16 has a
// grey mark for disabled indicators and a blue focus border on the Treeview,
// 8.6.13 not). Planted as such a release would set them, each state gives
// way: it shows the palette colour of the style's normal state, as a release
// without the map shows it, while a map that is no colour stays as the
// theme set it.
TEST_F(Themes, ColoursThatANewerClamMapsGiveWayToThePalette) {
  struct Planted {
    const char* style;
    const char* option;
    tk::Obj state;
  };
  const Planted planted[] = {
      {"TCheckbutton", "-indicatorforeground", "disabled"},
      {"TRadiobutton", "-indicatorforeground", tk::Obj::list({"disabled", "selected"})},
      {"Treeview", "-bordercolor", "focus"},
      {"Heading", "-background", "active"},
      {".", "-troughcolor", "disabled"},
  };
  for (const auto& [name, colours] : quorvane::testing::test_palettes()) {
    SCOPED_TRACE(name);
    std::set<std::string> palette;
    for (const ThemeKey& key : THEME_KEYS) palette.insert(std::string(colours.*key.colour));
    for (const Planted& p : planted) tcl({"ttk::style", "map", p.style, p.option, tk::Obj::list({p.state, "#4a6984"})});
    tcl({"ttk::style", "map", "Heading", "-relief", tk::Obj::list({"active", "sunken"})});
    apply_theme(ip(), ".", colours);
    for (const Planted& p : planted) {
      const std::string shown = tcl({"ttk::style", "lookup", p.style, p.option, p.state});
      EXPECT_EQ(shown, tcl({"ttk::style", "lookup", p.style, p.option}))
          << p.style << " " << p.option << " {" << p.state.str() << "}";
      EXPECT_TRUE(palette.contains(shown)) << p.style << " " << p.option << " is " << shown;
    }
    EXPECT_EQ(tcl({"ttk::style", "map", "Heading", "-relief"}), "active sunken");
    tcl({"ttk::style", "map", "Heading", "-relief", ""});
  }
  // The indicators' marks are the text colour in every state, as Tk
  // 8.6.13's clam draws them.
  const ThemeColours& last = quorvane::testing::test_palettes().back().second;
  for (const char* style : {"TCheckbutton", "TRadiobutton"})
    EXPECT_EQ(tcl({"ttk::style", "lookup", style, "-indicatorforeground", tk::Obj::list({"disabled", "selected"})}),
              last.fg)
        << style;
}
