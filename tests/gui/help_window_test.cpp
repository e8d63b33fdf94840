// The help and reference window, opened through the Help menu.
#include "ui/help_panel.h"
#include "core/export/help_texts.h"
#include "gui_fixture.h"
#include "ui/app_identity.h"

#include <algorithm>

using namespace quorvane;
using quorvane::testing::GuiTest;

class HelpWindow : public GuiTest {
 protected:
  // Chooses Help, "Help & Reference" and returns the window it opened.
  std::string open_from_menu() {
    auto before = help_windows();
    tcl({app->menubar + ".help", "invoke", 0});
    for (int i = 0; i < 200 && help_windows().size() == before.size(); ++i) update();
    auto after = help_windows();
    if (after.size() != before.size() + 1) return "";
    std::string win = after.back();
    for (int i = 0; i < 200 && tcl({"winfo", "viewable", win}) != "1"; ++i) {
      update();
      tcl({"after", 10});
    }
    update();
    return win;
  }
  std::vector<std::string> help_windows() {
    std::vector<std::string> out;
    for (auto& w : ip().call({"winfo", "children", "."}).elements(ip().raw()))
      if (tcl({"winfo", "class", w}) == APP_CLASS && tcl({"wm", "title", w}) == "Quorvane Help & Reference")
        out.push_back(w.str());
    return out;
  }
  std::string notebook(const std::string& win) {
    for (auto& w : ip().call({"winfo", "children", win}).elements(ip().raw()))
      if (tcl({"winfo", "class", w}) == "TNotebook") return w.str();
    return "";
  }
  // The text widget and scrollbar of a page, found by class.
  std::pair<std::string, std::string> page_widgets(const std::string& page) {
    std::string text, sb;
    for (auto& w : ip().call({"winfo", "children", page}).elements(ip().raw())) {
      std::string cls = tcl({"winfo", "class", w});
      if (cls == "Text") text = w.str();
      if (cls == "TScrollbar") sb = w.str();
    }
    return {text, sb};
  }
  std::vector<std::string> tabs(const std::string& nb) {
    std::vector<std::string> out;
    for (auto& t : ip().call({nb, "tabs"}).elements(ip().raw())) out.push_back(t.str());
    return out;
  }
};

TEST_F(HelpWindow, EachChoiceOpensOneMoreWindow) {
  std::string first = open_from_menu();
  std::string second = open_from_menu();
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  EXPECT_EQ(help_windows().size(), 2u);
  for (const auto& win : {first, second}) {
    EXPECT_EQ(tcl({"wm", "transient", win}), ".");
    std::string nb = notebook(win);
    ASSERT_FALSE(nb.empty());
    // 900 wide unless the tabs need more.
    const int need = std::stoi(tcl({"winfo", "reqwidth", nb}));
    EXPECT_EQ(tcl({"winfo", "width", win}), std::to_string(std::max(900, need)));
    EXPECT_EQ(tcl({"winfo", "height", win}), "650");
    auto info = tcl({"pack", "info", nb});
    EXPECT_EQ(tcl({"dict", "get", tk::Obj(info), "-fill"}), "both");
    EXPECT_EQ(tcl({"dict", "get", tk::Obj(info), "-expand"}), "1");
    EXPECT_EQ(tcl({"winfo", "width", nb}), tcl({"winfo", "width", win}));
  }
  // Not modal: the main window goes on taking input.
  EXPECT_EQ(tcl({"grab", "current"}), "");
  click_surface(57, 93);
  EXPECT_EQ(app->project->elements.size(), 1u);

  // Closing one leaves the other; the main window closes what is left.
  tcl({"destroy", first});
  EXPECT_EQ(help_windows(), std::vector<std::string>{second});
  tcl({"destroy", "."});
  EXPECT_FALSE(app->alive());
}

TEST_F(HelpWindow, EightReadOnlyScrollablePagesWithTheHelpTexts) {
  app->project->version = "0.1.0";
  std::string win = open_from_menu();
  ASSERT_FALSE(win.empty());
  std::string nb = notebook(win);
  auto pages = tabs(nb);
  std::vector<std::string> labels;
  for (const auto& p : pages) labels.push_back(tcl({nb, "tab", p, "-text"}));
  EXPECT_EQ(labels, (std::vector<std::string>{"Overview", "Getting Started", "Workflow", "Widget Templates",
                                              "Project Schema", "Element Schema", "Known Limitations", "Version"}));
  ASSERT_EQ(pages.size(), HELP_TABS.size());
  EXPECT_EQ(tcl({nb, "select"}), pages.front());

  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(labels[i]);
    EXPECT_EQ(labels[i], HELP_TABS[i].label);
    EXPECT_EQ(tcl({"winfo", "class", pages[i]}), "TFrame");
    auto [text, sb] = page_widgets(pages[i]);
    ASSERT_FALSE(text.empty());
    ASSERT_FALSE(sb.empty());
    const std::string expected = HELP_TABS[i].text();
    // Tk keeps a final line break of its own after the content.
    EXPECT_EQ(tcl({text, "get", "1.0", "end-1c"}), expected);
    EXPECT_EQ(tcl({text, "cget", "-state"}), "disabled");
    EXPECT_EQ(tcl({text, "cget", "-wrap"}), "word");
    EXPECT_EQ(tcl({"dict", "get", tk::Obj(tcl({"pack", "info", text})), "-side"}), "left");
    EXPECT_EQ(tcl({"dict", "get", tk::Obj(tcl({"pack", "info", sb})), "-side"}), "right");
    EXPECT_EQ(tcl({sb, "cget", "-orient"}), "vertical");

    // Typing changes nothing, whatever the key.
    tcl({nb, "select", pages[i]});
    update();
    for (const char* k : {"a", "BackSpace", "Return", "space"}) key(text, k);
    tcl({"event", "generate", text, "<<Paste>>"});
    tcl({"event", "generate", text, "<<Cut>>"});
    update();
    EXPECT_EQ(tcl({text, "get", "1.0", "end-1c"}), expected);
  }
  // The help window's own version, not the project's.
  auto [overview, unused] = page_widgets(pages[0]);
  EXPECT_NE(tcl({overview, "get", "1.0", "end"}).find("Version: 0.2.0-basic"), std::string::npos);
  EXPECT_STREQ(HelpPanel::VERSION, "0.2.0-basic");
}

TEST_F(HelpWindow, TextsScrollThroughTheScrollbarBothWays) {
  std::string win = open_from_menu();
  ASSERT_FALSE(win.empty());
  std::string nb = notebook(win);
  // The templates page is longer than the window.
  const auto pages = tabs(nb);
  const auto templates = std::find_if(HELP_TABS.begin(), HELP_TABS.end(),
                                      [](const HelpTab& t) { return t.text == help_templates_text; });
  ASSERT_NE(templates, HELP_TABS.end());
  std::string page = pages.at(static_cast<size_t>(templates - HELP_TABS.begin()));
  tcl({nb, "select", page});
  update();
  auto [text, sb] = page_widgets(page);
  EXPECT_EQ(tcl({text, "yview"}).rfind("0.0 ", 0), 0u);

  // The text reports its view to the scrollbar.
  tcl({text, "yview", "moveto", 1.0});
  update();
  std::string view = tcl({text, "yview"});
  EXPECT_NE(view.rfind("0.0 ", 0), 0u) << view;
  EXPECT_EQ(tcl({sb, "get"}), view);

  // The scrollbar scrolls the text.
  tcl({"uplevel", "#0", tcl({"concat", tcl({sb, "cget", "-command"}), "moveto 0.0"})});
  update();
  EXPECT_EQ(tcl({text, "yview"}).rfind("0.0 ", 0), 0u);
  EXPECT_EQ(tcl({sb, "get"}), tcl({text, "yview"}));

  // Narrowing the window wraps again: more display lines for the same text.
  auto display_lines = [&] { return std::stoi(tcl({text, "count", "-displaylines", "1.0", "end"})); };
  int wide = display_lines();
  tcl({"wm", "geometry", win, "300x650"});
  for (int i = 0; i < 50 && tcl({"winfo", "width", win}) != "300"; ++i) {
    update();
    tcl({"after", 10});
  }
  update();
  EXPECT_GT(display_lines(), wide);
}

TEST_F(HelpWindow, TextsKeepDefaultColoursWhileTheNotebookFollowsTheTheme) {
  std::string win = open_from_menu();
  ASSERT_FALSE(win.empty());
  std::string nb = notebook(win);
  for (const auto& page : tabs(nb)) {
    auto [text, sb] = page_widgets(page);
    for (const char* opt : {"-background", "-foreground", "-font"}) {
      auto spec = ip().call({text, "configure", opt}).elements(ip().raw());
      EXPECT_EQ(spec.at(4).str(), spec.at(3).str()) << text << " " << opt;
    }
  }
  auto win_bg = ip().call({win, "configure", "-background"}).elements(ip().raw());
  EXPECT_EQ(win_bg.at(4).str(), win_bg.at(3).str());
  // The notebook uses the themed styles.
  EXPECT_EQ(tcl({nb, "cget", "-style"}), "");
  EXPECT_EQ(tcl({"ttk::style", "lookup", "TNotebook", "-background"}), app->t.bg);
  EXPECT_EQ(tcl({"ttk::style", "lookup", "TNotebook.Tab", "-background"}), app->t.panel);
  EXPECT_EQ(tcl({"ttk::style", "lookup", "TNotebook.Tab", "-background", "selected"}), app->t.surface);
  EXPECT_NE(app->t.bg, tcl({"lindex", ip().call({win, "configure", "-background"}), 3}));
}

// Each tab shows its whole label: its extent on screen, found with
// `identify tab`, is at least the label's width in the tab font plus the
// tab's own padding.
TEST_F(HelpWindow, EveryTabGetsItsFullWidth) {
  std::string win = open_from_menu();
  ASSERT_FALSE(win.empty());
  std::string nb = notebook(win);
  const int width = std::stoi(tcl({"winfo", "width", nb}));
  EXPECT_GE(width, std::stoi(tcl({"winfo", "reqwidth", nb})));
  EXPECT_GE(std::stoi(tcl({"winfo", "width", win})), 900);
  auto pages = tabs(nb);
  std::vector<int> first(pages.size(), -1), last(pages.size(), -1);
  const int y = 8;  // inside the row of tabs
  for (int x = 0; x < width; ++x) {
    std::string tab = tcl({nb, "identify", "tab", x, y});
    if (tab.empty()) continue;
    size_t i = std::stoul(tab);
    if (first[i] < 0) first[i] = x;
    last[i] = x;
  }
  std::string font = tcl({"ttk::style", "lookup", "TNotebook.Tab", "-font"});
  if (font.empty()) font = "TkDefaultFont";
  for (size_t i = 0; i < pages.size(); ++i) {
    std::string label = tcl({nb, "tab", pages[i], "-text"});
    SCOPED_TRACE(label);
    ASSERT_GE(first[i], 0);
    int shown = last[i] - first[i] + 1;
    int text = std::stoi(tcl({"font", "measure", font, label}));
    // The padding of the tab in its state: left and right ("12 6" for the
    // others, the theme's own for the selected one).
    std::string state = tcl({nb, "select"}) == pages[i] ? "selected" : "";
    std::vector<int> pad;
    for (auto& v : ip().call({"ttk::style", "lookup", "TNotebook.Tab", "-padding", state}).elements(ip().raw()))
      pad.push_back(std::stoi(v.str()));
    ASSERT_FALSE(pad.empty());
    int left = pad[0], right = pad.size() >= 3 ? pad[2] : pad[0];
    EXPECT_GE(shown, text + left + right) << state;
  }
  // Tabs that fit (in a small font) keep the window at 900 by 650.
  std::string size = tcl({"font", "configure", "TkDefaultFont", "-size"});
  tcl({"font", "configure", "TkDefaultFont", "-size", 6});
  std::string small = open_from_menu();
  ASSERT_FALSE(small.empty());
  EXPECT_LT(std::stoi(tcl({"winfo", "reqwidth", notebook(small)})), 900);
  EXPECT_EQ(tcl({"winfo", "width", small}), "900");
  EXPECT_EQ(tcl({"winfo", "height", small}), "650");
  tcl({"font", "configure", "TkDefaultFont", "-size", size});
}
