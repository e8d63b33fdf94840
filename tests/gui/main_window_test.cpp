#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <sstream>
#include <stdexcept>

#include "core/export/menu_commands.h"
#include "gui_fixture.h"

using namespace quorvane;
using quorvane::testing::GuiTest;

using MainWindow = GuiTest;

namespace {
std::string slurp_text(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
}  // namespace

TEST_F(MainWindow, StartsWithTitleStatusSizeAndMenus) {
  EXPECT_EQ(title(), "Quorvane v0.2.0-Basic  |  untitled.json");
  EXPECT_EQ(status_text(), "Ready");
  EXPECT_EQ(tcl({"wm", "minsize", "."}), "1100 700");
  EXPECT_EQ(tcl({"winfo", "width", "."}), "1400");
  EXPECT_EQ(tcl({"winfo", "height", "."}) , "900");
  std::string mb = app->menubar;
  EXPECT_EQ(tcl({mb, "entrycget", 0, "-label"}), "File");
  EXPECT_EQ(tcl({mb, "entrycget", 1, "-label"}), "Project");
  EXPECT_EQ(tcl({mb, "entrycget", 2, "-label"}), "Help");
  std::vector<std::string> file_labels;
  for (int i = 0; i <= std::stoi(tcl({mb + ".file", "index", "end"})); ++i)
    file_labels.push_back(tcl({mb + ".file", "type", i}) == "separator" ? "-" : tcl({mb + ".file", "entrycget", i, "-label"}));
  std::vector<std::string> want_file_labels;
  for (const MenuRow& row : menu_rows())
    if (row.menu == "File") want_file_labels.push_back(row.separator() ? "-" : std::string(row.label));
  EXPECT_EQ(file_labels, want_file_labels);
  EXPECT_EQ(tcl({mb + ".file", "cget", "-tearoff"}), "0");
  EXPECT_EQ(tcl({"ttk::style", "theme", "use"}), "clam");
  EXPECT_EQ(tcl({"ttk::style", "lookup", "TNotebook.Tab", "-padding"}), "12 6");
}

// The menu bar is the menu table: every row stands where the table puts it,
// with its label and no accelerator or underline, and runs its own operation.
TEST_F(MainWindow, TheMenuBarIsTheMenuTable) {
  const std::string mb = app->menubar;
  std::vector<std::string> cascades;
  for (int i = 0; i <= std::stoi(tcl({mb, "index", "end"})); ++i) cascades.push_back(tcl({mb, "entrycget", i, "-label"}));
  std::vector<std::string> want_cascades;
  for (std::string_view m : menu_names()) want_cascades.emplace_back(m);
  EXPECT_EQ(cascades, want_cascades);

  std::map<std::string, int> next;  // menu -> index of its next entry
  for (const MenuRow& row : menu_rows()) {
    const std::string menu = app->menu_path(row.menu);
    const int i = next[menu]++;
    SCOPED_TRACE(menu + " " + std::to_string(i));
    EXPECT_EQ(tcl({menu, "cget", "-tearoff"}), "0");
    if (!row.separator()) {
      ASSERT_EQ(tcl({menu, "type", i}), "command");
      EXPECT_EQ(tcl({menu, "entrycget", i, "-label"}), row.label);
      EXPECT_EQ(tcl({menu, "entrycget", i, "-accelerator"}), "");
      EXPECT_EQ(tcl({menu, "entrycget", i, "-underline"}), "-1");
      // The entry's command is the row's operation, named after it.
      std::string command = tcl({menu, "entrycget", i, "-command"});
      while (!command.empty() && std::isdigit(static_cast<unsigned char>(command.back()))) command.pop_back();
      EXPECT_EQ(command, "::quorvane::" + std::string(row.name));
    } else {
      EXPECT_EQ(tcl({menu, "type", i}), "separator");
    }
  }
  for (const auto& [menu, count] : next) EXPECT_EQ(std::stoi(tcl({menu, "index", "end"})), count - 1) << menu;
}

TEST_F(MainWindow, PlacingSetsTheModifiedMarkAndStatus) {
  click_surface(57, 93);
  EXPECT_EQ(title(), "Quorvane v0.2.0-Basic  |  untitled.json *");
  EXPECT_EQ(status_text(), "Selected: w0001 (Button) @ 50,80");
  app->_set_dirty(false);
  EXPECT_EQ(title(), "Quorvane v0.2.0-Basic  |  untitled.json *");
}

TEST_F(MainWindow, OnlyWindowsThatTakeTypedTextGetAnInputContext) {
  show();
  std::string field = app->inspector->entry_path("text");
  tcl({"focus", "-force", field});
  update();
  // Typed text, accents and input methods go on working in entries: they
  // keep their input context wherever the display has an input method.
  EXPECT_EQ(ip().has_input_context(field), ip().has_input_method());
  // An entry that never had the focus has none yet.
  EXPECT_FALSE(ip().has_input_context(app->inspector->entry_path("name")));
  // Frames, labels, buttons, menus and the panes never take typed text.
  for (const std::string& w : {std::string("."), app->status, app->editor->surface, app->menubar,
                               app->palette->path(), app->inspector->info})
    EXPECT_FALSE(ip().has_input_context(w)) << w;
}

// A failure that reaches the event loop is written to standard error as it
// stands, after the program's name, and the loop goes on.
TEST_F(MainWindow, BackgroundFailuresGoToStandardError) {
  ::testing::internal::CaptureStderr();
  tcl_script("after 0 {error \"no such file\\nsecond line \u00e9\"}");
  update();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quorvane: no such file\nsecond line \u00e9\n");
  EXPECT_EQ(status_text(), "Ready");
}

// A C++ command that throws fails as a Tcl error with the exception's text:
// a Tcl caller can catch it, and from the event loop it reaches `bgerror`,
// the one place that reports failures.
TEST_F(MainWindow, CommandFailuresAreTclErrors) {
  const std::string cmd = ip().create_command([](const tk::Args&) -> tk::Code {
    throw std::runtime_error("cannot write \"/tmp/x\u00e9\": No space left on device");
  });
  EXPECT_EQ(tcl({"catch", tk::Obj::list({cmd}), "::caught"}), "1");
  EXPECT_EQ(tcl({"set", "::caught"}), "cannot write \"/tmp/x\u00e9\": No space left on device");
  ::testing::internal::CaptureStderr();
  tcl({"after", 0, tk::Obj::list({cmd})});
  update();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quorvane: cannot write \"/tmp/x\u00e9\": No space left on device\n");
  EXPECT_TRUE(app->alive());
  ip().delete_command(cmd);
}

namespace {
// Knows whether it is the object that was thrown, not a copy.
struct MarkedFailure : std::runtime_error {
  const MarkedFailure* thrown;
  explicit MarkedFailure(const char* what) : std::runtime_error(what), thrown(this) {}
};
}  // namespace

// A C++ command's exception comes back to the C++ caller as the object that
// was thrown, through every Tcl frame between them; a Tcl script that
// catches it and fails with an error of its own gives that error.
TEST_F(MainWindow, CommandFailuresComeBackAsTheSameException) {
  const std::string thrower =
      ip().create_command([](const tk::Args&) -> tk::Code { throw MarkedFailure("inner failure"); }, "thrower");
  tcl({"proc", "::through_proc", "", thrower});
  const std::string nested = ip().create_command(
      [&](const tk::Args&) {
        ip().call({"::through_proc"});
        return tk::Code::Ok;
      },
      "nested");
  tcl({"proc", "::caught_and_replaced", "", "if {[catch " + thrower + " m]} { error \"replaced: $m\" }"});

  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const std::vector<Case> same = {
      {"called", [&] { tcl({thrower}); }},
      {"through a procedure", [&] { tcl({"::through_proc"}); }},
      {"C++ under Tcl under C++", [&] { tcl({"eval", tk::Obj::list({nested})}); }},
      {"literal script", [&] { tcl_script("::through_proc"); }},
  };
  for (const auto& c : same) {
    SCOPED_TRACE(c.name);
    try {
      c.run();
      ADD_FAILURE() << "no failure";
    } catch (const MarkedFailure& e) {
      EXPECT_EQ(e.thrown, &e);
      EXPECT_STREQ(e.what(), "inner failure");
    }
  }
  try {
    tcl({"::caught_and_replaced"});
    ADD_FAILURE() << "no failure";
  } catch (const tk::TclError& e) {
    EXPECT_STREQ(e.what(), "replaced: inner failure");
  }
  // try_call drops it, and it is not thrown later by a failure of another kind.
  EXPECT_FALSE(ip().try_call({thrower}));
  EXPECT_THROW(tcl({"error", "plain"}), tk::TclError);
  for (const auto& c : {thrower, nested}) ip().delete_command(c);
}

// Running out of memory in a command that Tcl runs under a menu command
// reaches the menu command's out-of-memory message, not "std::bad_alloc".
TEST_F(MainWindow, AllocationFailuresUnderTclReachTheOutOfMemoryMessage) {
  const std::string oom = ip().create_command([](const tk::Args&) -> tk::Code { throw std::bad_alloc(); }, "oom");
  const std::string command = ip().create_command(
      [&](const tk::Args&) {
        app->_attempt("Export failed", [] { return std::string("not enough memory to export it"); },
                      [&] { ip().call({"eval", tk::Obj::list({oom})}); });
        return tk::Code::Ok;
      },
      "menu_command");
  tcl({"after", 0, tk::Obj::list({command})});
  update();
  const auto calls = dialog_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(option(calls[0], "-title"), "Export failed");
  EXPECT_EQ(option(calls[0], "-message"), "not enough memory to export it");
  for (const auto& c : {oom, command}) ip().delete_command(c);
}

// TCL_LIBRARY, TK_LIBRARY and TCLLIBPATH naming a folder with start-up
// scripts and a package index of someone else's: none of them runs, and Tcl
// and Tk use the libraries they were installed with.
TEST(TclLibraries, TheEnvironmentCannotChooseThem) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  std::string tmpl = (std::filesystem::temp_directory_path() / "qv-hostile-XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const std::filesystem::path dir = tmpl, marker = dir / "ran";
  for (const char* script : {"init.tcl", "tk.tcl", "pkgIndex.tcl", "tclIndex"}) {
    std::ofstream out(dir / script);
    out << "set f [open {" << marker.string() << "} a]; puts $f " << script << "; close $f\n";
  }
  for (const char* name : {"TCL_LIBRARY", "TK_LIBRARY", "TCLLIBPATH"}) setenv(name, dir.c_str(), 1);
  {
    reset_id_counter();
    QuorvaneApp app;
    tk::Interp& ip = app.interp();
    EXPECT_NE(ip.call({"info", "library"}).str(), dir.string());
    EXPECT_NE(ip.call({"set", "tk_library"}).str(), dir.string());
    // Looking for a package reads the index of every folder on auto_path.
    ip.call({"catch", tk::Obj::list({"package", "require", "qv_no_such_package"})});
    for (const auto& d : ip.call({"set", "auto_path"}).elements(ip.raw())) EXPECT_NE(d.str(), dir.string());
    for (const char* name : {"TCL_LIBRARY", "TK_LIBRARY", "TCLLIBPATH"})
      EXPECT_EQ(ip.call({"info", "exists", std::string("env(") + name + ")"}).str(), "0") << name;
  }
  EXPECT_FALSE(std::filesystem::exists(marker)) << slurp_text(marker);
  for (const char* name : {"TCL_LIBRARY", "TK_LIBRARY", "TCLLIBPATH"}) unsetenv(name);
  std::filesystem::remove_all(dir);
}
