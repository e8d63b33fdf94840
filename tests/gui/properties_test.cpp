// The project properties dialog. project_properties() blocks in its nested
// loop, so each test hands it steps that run from an idle callback inside that
// loop; the dialog is closed after the steps whatever they did.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "core/project/themes_table.h"
#include "gui_fixture.h"
#include "test_palettes.h"
#include "ui/app_identity.h"
#include "ui/themes.h"

using namespace quorvane;
using quorvane::testing::GuiTest;

namespace {

struct Dialog {
  std::string path;
  std::string body() const { return path + ".f"; }
  std::string title() const { return body() + ".title.e"; }
  std::string author() const { return body() + ".author.e"; }
  std::string width() const { return body() + ".width.e"; }
  std::string height() const { return body() + ".height.e"; }
  std::string priority() const { return body() + ".priority"; }
  std::string description() const { return body() + ".description"; }
  std::string save() const { return body() + ".buttons.save"; }
  std::string cancel() const { return body() + ".buttons.cancel"; }
};

}  // namespace

class Properties : public GuiTest {
 protected:
  // Opens the dialog, runs steps on it from inside its nested loop once it is
  // on screen, then closes it if the steps left it open.
  void with_dialog(const std::function<void(const Dialog&)>& steps) {
    bool ran = false;
    std::string cmd = ip().create_command(
        [&](const tk::Args&) {
          ran = true;
          Dialog d{open_dialog()};
          if (d.path.empty()) {
            ADD_FAILURE() << "no properties dialog is open";
            return tk::Code::Ok;
          }
          for (int i = 0; i < 200 && tcl({"winfo", "viewable", d.path}) != "1"; ++i) {
            update();
            tcl({"after", 10});
          }
          try {
            steps(d);
          } catch (const std::exception& e) {
            ADD_FAILURE() << "step failed: " << e.what();
          }
          ip().try_call({"destroy", d.path});
          return tk::Code::Ok;
        },
        "test_steps");
    std::string pending = tcl({"after", "idle", tk::Obj::list({cmd})});
    app->project_properties();
    if (!ran) {
      tcl({"after", "cancel", pending});
      ADD_FAILURE() << "project_properties returned before its dialog could be used";
    }
    ip().delete_command(cmd);
    update();
  }

  // The open properties dialog's path, or "".
  std::string open_dialog() {
    std::string found;
    for (auto& w : ip().call({"winfo", "children", "."}).elements(ip().raw()))
      if (tcl({"winfo", "class", w}) == APP_CLASS && tcl({"wm", "title", w}) == "Project Properties")
        found = w.str();
    return found;
  }
  bool exists(const std::string& w) { return tcl({"winfo", "exists", w}) == "1"; }

  void type(const std::string& entry, const std::string& text) {
    tcl({entry, "delete", 0, "end"});
    tcl({entry, "insert", 0, text});
  }
  void type_text(const std::string& text_widget, const std::string& text) {
    tcl({text_widget, "delete", "1.0", "end"});
    tcl({text_widget, "insert", "1.0", text});
  }
  // A pointer click on a button, as the user makes it.
  void click(const std::string& button) {
    press(button, 5, 5);
    release(button, 5, 5);
  }

  // Places one element and leaves it selected, with the modified flag clear;
  // returns its id.
  std::string place_selected_and_clean() {
    click_surface(57, 93);
    app->dirty = false;
    app->_refresh_title();
    return app->editor->selected_id.value_or("");
  }

  struct Fields {
    std::string title, author, priority, description;
    int32_t w, h;
    bool operator==(const Fields&) const = default;
  };
  Fields fields() {
    const Project& p = *app->project;
    return {p.title, p.author, p.priority, p.description, p.canvas_w, p.canvas_h};
  }
};

TEST_F(Properties, BuildsTheModalDialogOverTheMainWindow) {
  app->project->author = "Ann";
  app->project->description = "Two\nlines";
  with_dialog([&](const Dialog& d) {
    EXPECT_EQ(d.path, ".props");
    EXPECT_EQ(tcl({"wm", "title", d.path}), "Project Properties");
    EXPECT_EQ(tcl({"winfo", "width", d.path}), "420");
    EXPECT_EQ(tcl({"winfo", "height", d.path}), "450");
    EXPECT_EQ(tcl({"wm", "transient", d.path}), ".");
    EXPECT_EQ(tcl({"grab", "current"}), d.path);
    EXPECT_EQ(tcl({"grab", "status", d.path}), "local");

    // Initial contents.
    EXPECT_EQ(tcl({d.title(), "get"}), "Quorvane Project");
    EXPECT_EQ(tcl({d.author(), "get"}), "Ann");
    EXPECT_EQ(tcl({d.width(), "get"}), "1200");
    EXPECT_EQ(tcl({d.height(), "get"}), "800");
    EXPECT_EQ(tcl({d.priority(), "get"}), "Normal");
    EXPECT_EQ(tcl({d.description(), "get", "1.0", "end-1c"}), "Two\nlines");

    // Rows, labels and widgets.
    EXPECT_EQ(tcl({"pack", "info", d.body()}), "-in " + d.path + " -anchor center -expand 1 -fill both -ipadx 0 "
                                                "-ipady 0 -padx 20 -pady 20 -side top");
    const char* rows[][2] = {{"title", "Project Name"}, {"author", "Author"}, {"width", "Width"}, {"height", "Height"}};
    for (auto& [key, label] : rows) {
      std::string row = d.body() + "." + key;
      EXPECT_EQ(tcl({row + ".l", "cget", "-text"}), label);
      EXPECT_EQ(tcl({row + ".l", "cget", "-width"}), "14");
      EXPECT_EQ(tcl({"winfo", "class", row + ".e"}), "TEntry");
      EXPECT_EQ(tcl({"dict", "get", tk::Obj(tcl({"pack", "info", row})), "-pady"}), "6");
      EXPECT_EQ(tcl({"dict", "get", tk::Obj(tcl({"pack", "info", row + ".e"})), "-expand"}), "1");
    }
    EXPECT_EQ(tcl({"winfo", "class", d.priority()}), "TCombobox");
    EXPECT_EQ(tcl({d.priority(), "cget", "-values"}), "Low Normal High Critical");
    EXPECT_EQ(tcl({d.priority(), "instate", "readonly"}), "1");
    EXPECT_EQ(tcl({"winfo", "class", d.description()}), "Text");
    EXPECT_EQ(tcl({d.description(), "cget", "-height"}), "4");
    EXPECT_EQ(tcl({d.body() + ".priority_l", "cget", "-text"}), "Priority");
    EXPECT_EQ(tcl({"dict", "get", tk::Obj(tcl({"pack", "info", d.body() + ".description_l"})), "-pady"}), "12 4");

    // Save stands left of Cancel, 6 pixels from it; Cancel 6 from the right edge.
    int save_x = std::stoi(tcl({"winfo", "x", d.save()})), save_w = std::stoi(tcl({"winfo", "width", d.save()}));
    int cancel_x = std::stoi(tcl({"winfo", "x", d.cancel()})), cancel_w = std::stoi(tcl({"winfo", "width", d.cancel()}));
    int row_w = std::stoi(tcl({"winfo", "width", d.body() + ".buttons"}));
    EXPECT_EQ(cancel_x - (save_x + save_w), 6);
    EXPECT_EQ(row_w - (cancel_x + cancel_w), 6);
    EXPECT_EQ(tcl({d.save(), "cget", "-text"}), "Save");
    EXPECT_EQ(tcl({d.cancel(), "cget", "-text"}), "Cancel");

    // The dialog's own background and the text area keep the toolkit's defaults.
    for (const auto& [w, opt] : {std::pair{d.path, "-background"}, {d.description(), "-background"},
                                 {d.description(), "-foreground"}}) {
      auto spec = ip().call({w, "configure", opt}).elements(ip().raw());
      EXPECT_EQ(spec.at(4).str(), spec.at(3).str()) << w << " " << opt;
    }

    // The grab keeps the main window from taking input.
    click_surface(200, 200);
    EXPECT_TRUE(app->project->elements.empty());
  });
  EXPECT_FALSE(exists(".props"));
  EXPECT_EQ(tcl({"grab", "current"}), "");
}

TEST_F(Properties, WholeNumberSizesAreStored) {
  struct Case {
    const char* text;
    int32_t value;
  };
  const Case cases[] = {
      {" 800 ", 800}, {"+640", 640},        {"1_024", 1024},
      {"1", 1},       {"2147483647", 2147483647}, {"\u0661\u0662\u0663", 123}, {"\t42\u3000", 42},
  };
  for (const auto& c : cases) {
    int32_t before = app->project->canvas_w;
    with_dialog([&](const Dialog& d) {
      // Each opening shows the project's current values.
      EXPECT_EQ(tcl({d.width(), "get"}), std::to_string(before));
      type(d.width(), c.text);
      click(d.save());
      EXPECT_FALSE(exists(d.path)) << c.text;
    });
    EXPECT_EQ(app->project->canvas_w, c.value) << "width " << c.text;
    EXPECT_EQ(app->project->canvas_h, 800);
  }
  with_dialog([&](const Dialog& d) {
    type(d.height(), " 7 ");
    click(d.save());
  });
  EXPECT_EQ(app->project->canvas_h, 7);
  EXPECT_TRUE(dialog_calls().empty());
}

// A project that already holds a size below 1 (read from a file) shows it as
// it stands; Cancel keeps it.
TEST_F(Properties, SizesBelowOneAlreadyStoredShowAsTheyStand) {
  app->project->canvas_w = 0;
  app->project->canvas_h = -5;
  app->dirty = false;
  with_dialog([&](const Dialog& d) {
    EXPECT_EQ(tcl({d.width(), "get"}), "0");
    EXPECT_EQ(tcl({d.height(), "get"}), "-5");
    click(d.cancel());
  });
  EXPECT_EQ(app->project->canvas_w, 0);
  EXPECT_EQ(app->project->canvas_h, -5);
  EXPECT_FALSE(app->dirty);
}

// A window cannot be 0 or fewer pixels wide or high: such a size is refused
// like a text that is no number, with a message of its own.
TEST_F(Properties, RefusedSizesShowInvalidDimensionsAndKeepEverything) {
  const Fields before = fields();
  const std::string not_integer = "Width and Height must be integers.";
  const std::string below_one = "Width and Height must be at least 1.";
  const std::pair<const char*, const std::string&> refused[] = {
      {"12.5", not_integer}, {"1e3", not_integer},        {"", not_integer},   {"1__0", not_integer},
      {"2147483648", not_integer}, {"-2147483649", not_integer}, {"_1", not_integer}, {"1_", not_integer},
      {"+ 5", not_integer},  {"0x10", not_integer},       {"abc", not_integer},
      {"0", below_one},      {"-5", below_one},           {" -100 ", below_one}, {"-0", below_one},
      {"+0", below_one},     {"-2147483648", below_one},
  };
  with_dialog([&](const Dialog& d) {
    type(d.title(), "Changed");
    type(d.author(), "Someone");
    tcl({d.priority(), "current", 3});
    type_text(d.description(), "New text");
    size_t boxes = 0;
    for (const auto& [text, message] : refused) {
      for (const std::string& field : {d.width(), d.height()}) {
        type(d.width(), "640");
        type(d.height(), "480");
        type(field, text);
        click(d.save());
        ASSERT_TRUE(exists(d.path)) << text;
        auto calls = dialog_calls();
        ASSERT_EQ(calls.size(), ++boxes) << text;
        EXPECT_EQ(calls.back()[0], "tk_messageBox");
        EXPECT_EQ(option(calls.back(), "-title"), "Invalid Dimensions");
        EXPECT_EQ(option(calls.back(), "-message"), message) << text;
        EXPECT_EQ(option(calls.back(), "-icon"), "error");
        EXPECT_EQ(option(calls.back(), "-parent"), ".");
        // What the user typed stays in the dialog.
        EXPECT_EQ(tcl({field, "get"}), text);
        EXPECT_EQ(tcl({d.title(), "get"}), "Changed");
        EXPECT_TRUE(fields() == before) << text;
        EXPECT_FALSE(app->dirty);
      }
    }
    // The dialog is still usable: the smallest valid size saves everything.
    type(d.width(), "1");
    type(d.height(), "1");
    click(d.save());
    EXPECT_FALSE(exists(d.path));
  });
  EXPECT_TRUE((fields() == Fields{"Changed", "Someone", "Critical", "New text", 1, 1}));
  EXPECT_TRUE(app->dirty);
}

TEST_F(Properties, TextsAreStrippedAndKeptExactly) {
  with_dialog([&](const Dialog& d) {
    type(d.title(), "  Login screen  ");
    type(d.author(), "\u00a0J\u00fcrgen M\u00fcller\u3000\t");
    // The text widget adds a line break of its own after these blank lines.
    type_text(d.description(), "\n  First line \u2714 \U0001F600\n\tsecond  line\n\n   \n\n");
    click(d.save());
  });
  EXPECT_EQ(app->project->title, "Login screen");
  EXPECT_EQ(app->project->author, "J\u00fcrgen M\u00fcller");
  EXPECT_EQ(app->project->description, "First line \u2714 \U0001F600\n\tsecond  line");

  // Empty texts are accepted; the description's inner text round-trips.
  app->project->description = "a\n\n\U0001F600 b";
  with_dialog([&](const Dialog& d) {
    EXPECT_EQ(tcl({d.description(), "get", "1.0", "end-1c"}), "a\n\n\U0001F600 b");
    type(d.title(), "   ");
    type(d.author(), "");
    click(d.save());
  });
  EXPECT_EQ(app->project->title, "");
  EXPECT_EQ(app->project->author, "");
  EXPECT_EQ(app->project->description, "a\n\n\U0001F600 b");
}

TEST_F(Properties, UnknownPriorityIsShownAndKeptUntilReplaced) {
  app->project->priority = "Urgent";
  with_dialog([&](const Dialog& d) {
    EXPECT_EQ(tcl({d.priority(), "get"}), "Urgent");
    // The read-only field takes no typing.
    key(d.priority(), "x");
    key(d.priority(), "BackSpace");
    EXPECT_EQ(tcl({d.priority(), "get"}), "Urgent");
    click(d.save());
  });
  EXPECT_EQ(app->project->priority, "Urgent");

  with_dialog([&](const Dialog& d) {
    tcl({d.priority(), "current", 2});
    tcl({"event", "generate", d.priority(), "<<ComboboxSelected>>"});
    click(d.save());
  });
  EXPECT_EQ(app->project->priority, "High");
}

TEST_F(Properties, SaveWithoutChangesRebuildsAndMarksModified) {
  const std::string id = place_selected_and_clean();
  const Fields before = fields();
  const std::string old_window = tcl({"winfo", "id", live(id)});
  ASSERT_EQ(status_text(), "Selected: " + id + " (Button) @ 50,80");
  ASSERT_TRUE(app->inspector->current);
  with_dialog([&](const Dialog& d) { click(d.save()); });
  EXPECT_TRUE(fields() == before);
  EXPECT_TRUE(app->dirty);
  EXPECT_EQ(title(), "Quorvane v0.2.0-Basic  |  untitled.json *");
  EXPECT_FALSE(app->editor->selected_id);
  EXPECT_EQ(status_text(), "No selection");
  EXPECT_FALSE(app->inspector->current);
  EXPECT_EQ(app->editor->project, app->project.get());
  // The live widgets were made anew.
  ASSERT_EQ(app->editor->widget_map.size(), 1u);
  EXPECT_TRUE(exists(live(id)));
  EXPECT_NE(tcl({"winfo", "id", live(id)}), old_window);
}

TEST_F(Properties, CancelAndWindowCloseStoreNothing) {
  const std::string id = place_selected_and_clean();
  const Fields before = fields();
  const std::string before_title = title();
  auto edit_everything = [&](const Dialog& d) {
    type(d.title(), "Other");
    type(d.author(), "Other");
    type(d.width(), "10");
    type(d.height(), "20");
    tcl({d.priority(), "current", 0});
    type_text(d.description(), "Other");
  };

  with_dialog([&](const Dialog& d) {
    edit_everything(d);
    click(d.cancel());
    EXPECT_FALSE(exists(d.path));
  });
  // The window manager's close request.
  with_dialog([&](const Dialog& d) {
    edit_everything(d);
    std::string handler = tcl({"wm", "protocol", d.path, "WM_DELETE_WINDOW"});
    ASSERT_FALSE(handler.empty());
    tcl({"uplevel", "#0", handler});
    EXPECT_FALSE(exists(d.path));
  });
  // Destroyed from outside.
  with_dialog([&](const Dialog& d) {
    edit_everything(d);
    tcl({"destroy", d.path});
  });

  EXPECT_TRUE(fields() == before);
  EXPECT_FALSE(app->dirty);
  EXPECT_EQ(title(), before_title);
  EXPECT_EQ(app->editor->selected_id.value_or(""), id);
  EXPECT_EQ(status_text(), "Selected: " + id + " (Button) @ 50,80");
  EXPECT_TRUE(dialog_calls().empty());
  // Nothing of the dialogs is left behind, and the main window takes input again.
  EXPECT_EQ(open_dialog(), "");
  EXPECT_EQ(tcl({"grab", "current"}), "");
  click_surface(300, 300);
  EXPECT_EQ(app->project->elements.size(), 2u);
}

TEST_F(Properties, DeleteInADialogFieldDeletesTheSelectedElement) {
  place_selected_and_clean();
  with_dialog([&](const Dialog& d) {
    tcl({d.title(), "icursor", 0});
    key(d.title(), "Delete");
    // The entry deleted its character and the surface its element.
    EXPECT_EQ(tcl({d.title(), "get"}), "uorvane Project");
    EXPECT_TRUE(app->project->elements.empty());
    EXPECT_TRUE(app->editor->widget_map.empty());
    EXPECT_TRUE(app->dirty);
    EXPECT_TRUE(exists(d.path));
    click(d.cancel());
  });
  EXPECT_TRUE(app->project->elements.empty());
  EXPECT_EQ(app->project->title, "Quorvane Project");
  EXPECT_TRUE(app->dirty);

  // In the description, then saved.
  click_surface(57, 93);
  ASSERT_EQ(app->project->elements.size(), 1u);
  with_dialog([&](const Dialog& d) {
    key(d.description(), "Delete");
    EXPECT_TRUE(app->project->elements.empty());
    click(d.save());
  });
  EXPECT_TRUE(app->project->elements.empty());
  EXPECT_TRUE(app->editor->widget_map.empty());
}

// The dialog from the keyboard: the first field has the focus, Tab and
// Shift-Tab walk the controls in the order they stand (Save before Cancel)
// and leave the description; Control-Tab types a tab there.
TEST_F(Properties, TabWalksTheControlsInTheOrderTheyStand) {
  with_dialog([&](const Dialog& d) {
    EXPECT_EQ(tcl({"focus", "-lastfor", d.path}), d.title());
    const std::vector<std::string> order = {d.title(),    d.author(),      d.width(), d.height(),
                                            d.priority(), d.description(), d.save(),  d.cancel()};
    auto walk = [&](const std::string& from, std::initializer_list<tk::Obj> event) {
      tcl({"focus", "-force", from});
      update();
      std::vector<tk::Obj> words{"event", "generate", from};
      words.insert(words.end(), event);
      ip().call(words);
      update();
      return tcl({"focus"});
    };
    for (size_t i = 0; i < order.size(); ++i) {
      const std::string& next = order[(i + 1) % order.size()];
      const std::string& prev = order[(i + order.size() - 1) % order.size()];
      EXPECT_EQ(walk(order[i], {"<KeyPress>", "-keysym", "Tab"}), next) << order[i];
      EXPECT_EQ(walk(order[i], {"<KeyPress>", "-keysym", "Tab", "-state", 1}), prev) << order[i];
      // Shift-Tab as many X servers send it.
      EXPECT_EQ(walk(order[i], {"<KeyPress>", "-keysym", "ISO_Left_Tab", "-state", 1}), prev) << order[i];
    }
    // Tab typed nothing into the description; Control-Tab types a tab.
    EXPECT_EQ(tcl({d.description(), "get", "1.0", "end-1c"}), "");
    tcl({d.description(), "mark", "set", "insert", "end"});
    EXPECT_EQ(walk(d.description(), {"<KeyPress>", "-keysym", "Tab", "-state", 4}), d.description());
    EXPECT_EQ(tcl({d.description(), "get", "1.0", "end-1c"}), "\t");
    click(d.cancel());
  });
}

TEST_F(Properties, OpensFromTheProjectMenu) {
  std::string cmd = ip().create_command(
      [&](const tk::Args&) {
        std::string dlg = open_dialog();
        EXPECT_EQ(dlg, ".props");
        ip().try_call({"destroy", dlg});
        return tk::Code::Ok;
      },
      "test_menu");
  tcl({"after", "idle", tk::Obj::list({cmd})});
  tcl({app->menubar + ".project", "invoke", 0});
  EXPECT_EQ(open_dialog(), "");
  ip().delete_command(cmd);
}

// ---- readable text in every state -----------------------------------------------------

namespace {

// WCAG relative luminance of an "r g b" triple of 16-bit channels.
double luminance(const std::string& rgb) {
  std::istringstream in(rgb);
  double c[3];
  for (double& v : c) {
    long raw = 0;
    in >> raw;
    double s = static_cast<double>(raw) / 65535.0;
    v = s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  }
  return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
}

}  // namespace

// Every text of the main window, the properties dialog and the help window
// against its background (4.5:1), and every part that is no text but must be
// seen to work a control (3:1: arrows, check and radio indicators, focus
// rings, the scrollbar's thumb, the sash's grip), in each state the widget
// can take, for every row of THEMES and a palette of middle lightness: ttk
// widgets as their style resolves the state, classic widgets by their own
// options. Live widgets on the surface are the design, not the program's
// controls, and are left out.
TEST_F(Properties, EveryTextOfTheProgramsWindowsIsReadableInEveryState) {
  using States = std::vector<std::string>;
  // The states that a style's colours follow: every state that the state
  // maps of the style, of its parents and of "." name (read from the toolkit
  // after the styling), in every combination, with the states in `also`
  // that an element follows by itself (an indicator's mark). A state that a
  // new map names is checked here without an edit.
  auto states_of = [&](const std::string& style, const States& also = {}) {
    std::set<std::string> names(also.begin(), also.end());
    for (std::string s = style;;) {
      const std::vector<tk::Obj> maps = ip().call({"ttk::style", "map", s}).elements(ip().raw());
      for (size_t i = 1; i < maps.size(); i += 2) {
        const std::vector<tk::Obj> pairs = maps[i].elements(ip().raw());
        for (size_t j = 0; j < pairs.size(); j += 2)
          for (const tk::Obj& state : pairs[j].elements(ip().raw())) {
            const std::string name = state.str();
            names.insert(name[0] == '!' ? name.substr(1) : name);
          }
      }
      if (s == ".") break;
      const size_t dot = s.find('.');
      s = dot == std::string::npos ? "." : s.substr(dot + 1);
    }
    const std::vector<std::string> list(names.begin(), names.end());
    States out;
    for (size_t mask = 0; mask < (size_t{1} << list.size()); ++mask) {
      std::string combined;
      for (size_t i = 0; i < list.size(); ++i)
        if (mask & (size_t{1} << i)) combined += (combined.empty() ? "" : " ") + list[i];
      out.push_back(combined);
    }
    return out;
  };
  auto having = [](const States& states, const std::string& state) {
    States out;
    for (const auto& s : states)
      if ((" " + s + " ").find(" " + state + " ") != std::string::npos) out.push_back(s);
    return out;
  };
  std::map<std::string, int> seen;

  auto check_all = [&](const std::string& palette, const ThemeColours& pal) {
    std::vector<std::string> failures;
    int rows = 0;
    auto contrast = [&](const std::string& fg, const std::string& bg) {
      if (fg.empty() || bg.empty()) return 1.0;  // no colour set: counted as unseen
      double a = luminance(tcl({"winfo", "rgb", ".", fg})), b = luminance(tcl({"winfo", "rgb", ".", bg}));
      return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
    };
    auto pair_at = [&](double least, const std::string& what, const std::string& fg, const std::string& bg) {
      ++rows;
      if (fg.empty() || bg.empty()) {
        failures.push_back(what + ": no colour (" + fg + " on " + bg + ")");
        return;
      }
      double ratio = contrast(fg, bg);
      if (ratio < least) failures.push_back(what + ": " + fg + " on " + bg + " = " + std::to_string(ratio));
    };
    auto pair = [&](const std::string& what, const std::string& fg, const std::string& bg) {
      pair_at(4.5, what, fg, bg);
    };
    auto look = [&](const std::string& style, const char* opt, const std::string& state) {
      return tcl({"ttk::style", "lookup", style, opt, state});
    };
    // A non-text part in the style's colours: `mark` on `ground`, per state.
    auto part = [&](const std::string& what, const std::string& style, const char* mark, const char* ground,
                    const States& states) {
      for (const auto& s : states)
        pair_at(3.0, what + " " + style + " " + mark + "/" + ground + " {" + s + "}", look(style, mark, s),
                look(style, ground, s));
    };
    // A shape (a box, a thumb) stands out from `ground` by its fill or, all
    // round, by its outline.
    auto shape = [&](const std::string& what, const std::string& fill, const std::vector<std::string>& outline,
                     const std::string& ground) {
      ++rows;
      double by_outline = 21;
      for (const auto& o : outline) by_outline = std::min(by_outline, contrast(o, ground));
      if (std::max(contrast(fill, ground), by_outline) < 3.0)
        failures.push_back(what + ": fill " + fill + " and outline on " + ground + " below 3:1");
    };
    auto styled = [&](const std::string& w, const std::string& style, const char* fg_opt, const char* bg_opt,
                      const States& states) {
      for (const auto& s : states)
        pair(w + " " + style + " " + fg_opt + "/" + bg_opt + " {" + s + "}",
             tcl({"ttk::style", "lookup", style, fg_opt, s}), tcl({"ttk::style", "lookup", style, bg_opt, s}));
    };
    auto own = [&](const std::string& w, const char* fg_opt, const char* bg_opt) {
      pair(w + " " + fg_opt + "/" + bg_opt, tcl({w, "cget", fg_opt}), tcl({w, "cget", bg_opt}));
    };
    // Check and radio indicators read the usual way, whether or not a
    // window shows one: an unchosen one is an outline around the field
    // colour, a chosen one shows its mark in the text colour. The outline
    // keeps 3:1 against the widget's background and the mark against the
    // field, in every state; "alternate" (a variable not set) looks unchosen.
    for (const char* style : {"TCheckbutton", "TRadiobutton"}) {
      for (const auto& s : states_of(style, {"selected", "alternate"})) {
        const std::string what = std::string(style) + " indicator {" + s + "}";
        const std::string field = look(style, "-indicatorbackground", s), ground = look(style, "-background", s);
        const bool chosen = s.find("selected") != std::string::npos;
        if (s.find("pressed") == std::string::npos) EXPECT_EQ(field, pal.entry_bg) << palette << " " << what;
        for (const char* edge : {"-upperbordercolor", "-lowerbordercolor"})
          pair_at(3.0, what + " " + edge, look(style, edge, s), ground);
        if (chosen) {
          const std::string mark = look(style, "-indicatorforeground", s);
          EXPECT_EQ(mark, pal.fg) << palette << " " << what;
          pair_at(3.0, what + " mark", mark, field);
        }
      }
    }
    // The ttk widgets are checked by what they draw: each element of their
    // layouts (read from the toolkit) has a rule below, by the element's own
    // name ("Button.label" is a "label"), so a new kind of control is checked
    // by the elements it is made of, and an element that draws in colours
    // and has no rule fails the test.
    using Rule = std::function<void(const std::string& w, const std::string& outer, const std::string& style,
                                    const States& states)>;
    const Rule text_on_ground = [&](const std::string& w, const std::string&, const std::string& style,
                                    const States& states) {
      styled(w, style, "-foreground", "-background", states);
    };
    const Rule arrow = [&](const std::string& w, const std::string&, const std::string& style, const States& states) {
      part(w + " arrow", style, "-arrowcolor", "-background", states);
    };
    // The sash's grip: dashes in two colours, one of which must show on the
    // paned window's ground.
    const Rule grip = [&](const std::string& w, const std::string& outer, const std::string& style, const States&) {
      const std::string ground = look(outer, "-background", "");
      ++rows;
      if (std::max(contrast(look(style, "-lightcolor", ""), ground), contrast(look(style, "-bordercolor", ""), ground)) <
          3.0)
        failures.push_back(w + " sash grip on " + ground + " below 3:1");
    };
    // What the other elements are read on, and edges that no control needs
    // to be seen by.
    const Rule ground_or_edge = [](const std::string&, const std::string&, const std::string&, const States&) {};
    const std::map<std::string, Rule> rules = {
        {"label", text_on_ground},
        {"text", text_on_ground},
        // Typed text and its selection, on the field.
        {"textarea",
         [&](const std::string& w, const std::string&, const std::string& style, const States& states) {
           styled(w, style, "-foreground", "-fieldbackground", states);
           styled(w, style, "-selectforeground", "-selectbackground", states);
         }},
        {"focus",
         [&](const std::string& w, const std::string&, const std::string& style, const States& states) {
           part(w + " focus ring", style, "-focuscolor", "-background", states);
         }},
        {"uparrow", arrow},
        {"downarrow", arrow},
        {"leftarrow", arrow},
        {"rightarrow", arrow},
        {"indicator",
         [&](const std::string& w, const std::string&, const std::string& style, const States& states) {
           for (const auto& s : states) {
             shape(w + " indicator {" + s + "}", look(style, "-indicatorbackground", s),
                   {look(style, "-upperbordercolor", s), look(style, "-lowerbordercolor", s)},
                   look(style, "-background", s));
             if (s.find("selected") != std::string::npos)
               pair_at(3.0, w + " indicator mark {" + s + "}",
                       // The element's own default when the style sets none.
                       tcl({"ttk::style", "lookup", style, "-indicatorforeground", s, "black"}),
                       look(style, "-indicatorbackground", s));
           }
         }},
        // A focused field shows the focus against its frame: by its border,
        // which also stands out from the field, or, read-only (no cursor
        // shows), by its whole field.
        {"field",
         [&](const std::string& w, const std::string&, const std::string& style, const States& states) {
           const std::string frame = look("TFrame", "-background", "");
           const bool read_only = tcl({w, "instate", "readonly"}) == "1";
           for (const auto& s : having(states, "focus")) {
             if (read_only) {
               pair_at(3.0, w + " focus on frame {" + s + "}", look(style, "-fieldbackground", s), frame);
               continue;
             }
             pair_at(3.0, w + " focus ring on frame {" + s + "}", look(style, "-bordercolor", s), frame);
             pair_at(3.0, w + " focus ring on field {" + s + "}", look(style, "-bordercolor", s),
                     look(style, "-fieldbackground", s));
           }
         }},
        {"thumb",
         [&](const std::string& w, const std::string&, const std::string& style, const States& states) {
           for (const auto& s : states)
             shape(w + " thumb {" + s + "}", look(style, "-background", s), {look(style, "-bordercolor", s)},
                   look(style, "-troughcolor", s));
         }},
        {"hgrip", grip},
        {"vgrip", grip},
        {"border", ground_or_edge},
        {"client", ground_or_edge},
        {"tab", ground_or_edge},
        {"trough", ground_or_edge},
        {"background", ground_or_edge},
        {"hsash", ground_or_edge},
        {"vsash", ground_or_edge},
        {"separator", ground_or_edge},
        {"hseparator", ground_or_edge},
        {"vseparator", ground_or_edge},
    };
    // The names of the elements of a layout spec, children included.
    std::function<void(const tk::Obj&, std::vector<std::string>&)> elements_in = [&](const tk::Obj& spec,
                                                                                     std::vector<std::string>& out) {
      const std::vector<tk::Obj> items = spec.elements(ip().raw());
      for (size_t i = 0; i < items.size();) {
        out.push_back(items[i++].str());
        for (; i + 1 < items.size() && items[i].str().starts_with("-"); i += 2)
          if (items[i].str() == "-children") elements_in(items[i + 1], out);
      }
    };
    auto check_drawn = [&](const std::string& w, const std::string& cls, const std::string& outer) {
      // What the widget draws: its style's layout, a notebook's tabs, a
      // paned window's sashes.
      std::vector<std::string> styles = {outer};
      if (cls == "TNotebook") styles.push_back(outer + ".Tab");
      const bool read_only = tcl({w, "instate", "readonly"}) == "1";
      // A widget with an orientation draws the layout of its style with the
      // orientation in front ("Vertical.TScrollbar") where there is one.
      std::string orient;
      if (ip().try_call({w, "cget", "-orient"})) orient = tcl({w, "cget", "-orient"});
      if (!orient.empty()) orient[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(orient[0])));
      if (cls == "TPanedwindow") styles.push_back(orient + ".Sash");
      for (const std::string& style : styles) {
        // A style without a layout of its own draws its parent's.
        std::string layout = style;
        if (!orient.empty() && ip().try_call({"ttk::style", "layout", orient + "." + style}))
          layout = orient + "." + style;
        while (!ip().try_call({"ttk::style", "layout", layout}) && layout.find('.') != std::string::npos)
          layout = layout.substr(layout.find('.') + 1);
        std::vector<std::string> elements;
        elements_in(ip().call({"ttk::style", "layout", layout}), elements);
        // A read-only widget is met only in read-only states.
        const States states =
            read_only ? having(states_of(style, {"selected"}), "readonly") : states_of(style, {"selected"});
        for (const std::string& element : elements) {
          bool coloured = false;
          for (const tk::Obj& o : ip().call({"ttk::style", "element", "options", element}).elements(ip().raw()))
            coloured = coloured || quorvane::testing::is_colour_option(o.str());
          if (!coloured) continue;
          const std::string own_name = element.substr(element.rfind('.') + 1);
          const auto rule = rules.find(own_name);
          if (rule == rules.end())
            failures.push_back(w + ": no rule for the element " + element + " of " + style);
          else
            rule->second(w, outer, style, states);
        }
      }
    };
    auto is_ttk = [](const std::string& cls) {
      return cls.size() > 1 && cls[0] == 'T' && std::isupper(static_cast<unsigned char>(cls[1]));
    };
    std::vector<std::string> todo = {"."};
    while (!todo.empty()) {
      std::string w = todo.back();
      todo.pop_back();
      if (w == app->editor->surface) continue;  // the live widgets
      for (auto& c : ip().call({"winfo", "children", w}).elements(ip().raw())) todo.push_back(c.str());
      std::string cls = tcl({"winfo", "class", w});
      ++seen[cls];
      std::string style = cls;
      if (is_ttk(cls)) {
        std::string own_style = tcl({w, "cget", "-style"});
        if (!own_style.empty()) style = own_style;
      }
      if (cls == "TCombobox") EXPECT_EQ(tcl({w, "instate", "readonly"}), "1") << w;
      if (is_ttk(cls)) {
        check_drawn(w, cls, style);
      } else if (cls == "Text") {
        own(w, "-foreground", "-background");
        own(w, "-selectforeground", "-selectbackground");
        own(w, "-selectforeground", "-inactiveselectbackground");
        // The focus ring against the band it replaces, which has the colour
        // of the frame around the text.
        pair_at(3.0, w + " focus ring", tcl({w, "cget", "-highlightcolor"}), tcl({w, "cget", "-highlightbackground"}));
        if (palette == app->project->theme)  // the palette the windows were made with
          EXPECT_EQ(tcl({w, "cget", "-highlightbackground"}), look("TFrame", "-background", "")) << w;
      } else if (cls == "Menu") {
        own(w, "-foreground", "-background");
        own(w, "-activeforeground", "-activebackground");
      }
    }
    EXPECT_GT(rows, 100) << palette;
    EXPECT_TRUE(failures.empty()) << palette << ":\n" << [&] {
      std::string all;
      for (const auto& f : failures) all += f + "\n";
      return all;
    }();
  };

  // Hovering a palette entry really puts it into a state checked below.
  std::string rb = app->palette->button_path("Text");
  tcl({"event", "generate", rb, "<Enter>", "-x", 3, "-y", 3});
  update();
  EXPECT_EQ(tcl({rb, "instate", "active"}), "1");
  tcl({"event", "generate", rb, "<Leave>"});
  with_dialog([&](const Dialog& d) {
    app->open_help();
    update();
    EXPECT_EQ(tcl({d.priority(), "instate", "readonly"}), "1");
    // The normal state keeps the palette's own colours.
    EXPECT_EQ(tcl({"ttk::style", "lookup", "TRadiobutton", "-background"}), app->t.bg);
    EXPECT_EQ(tcl({"ttk::style", "lookup", "TButton", "-background"}), app->t.bg);
    EXPECT_EQ(tcl({"ttk::style", "lookup", "TCombobox", "-fieldbackground"}), app->t.entry_bg);
    EXPECT_EQ(tcl({"ttk::style", "lookup", "TEntry", "-fieldbackground"}), app->t.entry_bg);
    EXPECT_EQ(tcl({"ttk::style", "lookup", "Accent.TButton", "-background", "active"}), app->t.accent);
    ASSERT_EQ(app->project->theme, THEMES[0].name);
    for (const auto& [name, colours] : quorvane::testing::test_palettes()) {
      apply_theme(ip(), ".", colours);
      check_all(name, colours);
    }
  });
  // The walk met every kind of control the windows have.
  EXPECT_GE(seen["TRadiobutton"], 14);
  EXPECT_GE(seen["TButton"], 4);
  EXPECT_GE(seen["TCombobox"], 2);
  EXPECT_GE(seen["TNotebook"], 2);
  EXPECT_GE(seen["Text"], 18);
  EXPECT_GE(seen["Menu"], 8);
  EXPECT_GE(seen["TEntry"], 30);
  EXPECT_GE(seen["TScrollbar"], 16);
  EXPECT_GE(seen["TPanedwindow"], 2);
}

// As in every desktop dialog: Return in a one-line field saves as the Save
// button does, refusals included, and Escape anywhere cancels; in the
// description Return starts a new line.
TEST_F(Properties, ReturnSavesAndEscapeCancels) {
  enum Outcome { Saved, Refused, Cancelled, StaysOpen };
  struct Case {
    const char* name;
    std::string (Dialog::*field)() const;
    const char* keysym;
    const char* width;  // typed into Width first
    Outcome outcome;
  };
  const Case cases[] = {
      {"Return in the name", &Dialog::title, "Return", "640", Saved},
      {"Return in the height", &Dialog::height, "Return", "640", Saved},
      {"keypad Enter in the width", &Dialog::width, "KP_Enter", "640", Saved},
      {"Return in the priority", &Dialog::priority, "Return", "640", Saved},
      {"Return with a width refused", &Dialog::author, "Return", "12.5", Refused},
      {"Return with a width below 1", &Dialog::title, "Return", "0", Refused},
      {"Escape in the name", &Dialog::title, "Escape", "640", Cancelled},
      {"Escape in the priority", &Dialog::priority, "Escape", "640", Cancelled},
      {"Escape in the description", &Dialog::description, "Escape", "640", Cancelled},
      {"Return in the description", &Dialog::description, "Return", "640", StaysOpen},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tcl({"set", "::dialog_calls", ""});
    app->dirty = false;
    const Fields before = fields();
    with_dialog([&](const Dialog& d) {
      type(d.title(), "Renamed");
      type(d.width(), c.width);
      type_text(d.description(), "one");
      key((d.*c.field)(), c.keysym);
      EXPECT_EQ(exists(d.path), c.outcome == Refused || c.outcome == StaysOpen);
      if (c.outcome == StaysOpen)
        EXPECT_NE(tcl({d.description(), "get", "1.0", "end-1c"}).find('\n'), std::string::npos);
    });
    const auto calls = dialog_calls();
    if (c.outcome == Saved) {
      EXPECT_EQ(app->project->title, "Renamed");
      EXPECT_EQ(app->project->canvas_w, 640);
      EXPECT_EQ(app->project->description, "one");
      EXPECT_TRUE(app->dirty);
      EXPECT_TRUE(calls.empty());
      app->project->title = before.title;
      app->project->canvas_w = before.w;
      app->project->description = before.description;
    } else {
      EXPECT_EQ(fields(), before);
      EXPECT_FALSE(app->dirty);
      ASSERT_EQ(calls.size(), c.outcome == Refused ? 1u : 0u);
      if (c.outcome == Refused) EXPECT_EQ(option(calls[0], "-title"), "Invalid Dimensions");
    }
  }
}

// The design surface shows where the window ends: its edge moves with the
// size saved in the dialog, and a widget past it stays as it stands.
TEST_F(Properties, TheSurfaceShowsTheWindowsEdgeAtTheSavedSize) {
  auto edge = [&](const std::string& line) {
    update();
    return tcl({"winfo", "x", line}) + "," + tcl({"winfo", "y", line}) + " " + tcl({"winfo", "width", line}) + "x" +
           tcl({"winfo", "height", line});
  };
  pick("Button");
  click_surface(420, 110);  // at 410,100, 120 wide: past the edge of a window 520 wide
  const std::string id = app->editor->selected_id.value_or("");
  with_dialog([&](const Dialog& d) {
    type(d.width(), "520");
    type(d.height(), "300");
    click(d.save());
  });
  // Place coordinates start inside the surface's 1-pixel outline.
  EXPECT_EQ(edge(app->editor->edge_right), "521,1 1x301");
  EXPECT_EQ(edge(app->editor->edge_bottom), "1,301 521x1");
  EXPECT_EQ(place_info(id, "-x"), "410");
  EXPECT_EQ(place_info(id, "-width"), "120");
  with_dialog([&](const Dialog& d) {
    type(d.width(), "640");
    type(d.height(), "480");
    click(d.save());
  });
  EXPECT_EQ(edge(app->editor->edge_right), "641,1 1x481");
  EXPECT_EQ(edge(app->editor->edge_bottom), "1,481 641x1");
}
