// How the program ends: every modal wait ends when the main window is
// destroyed under it, and the process with the last window; SIGTERM, SIGHUP,
// SIGINT and a lost X server keep unsaved work as a recovery copy, which the
// next start offers back. The program runs as a child process of the test.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/io_project.h"
#include "core/recovery.h"
#include "file_dialog_support.h"
#include "program_child.h"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The files in folder (none when it is missing), by name.
std::vector<std::string> files_in(const std::filesystem::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// ---- modal waits -------------------------------------------------------------

struct WaitCase {
  const char* name;
  // Opens the wait; returns once it has ended.
  std::function<void(QuorvaneApp&)> open;
  // Whether `destroy .` is done by the test (else by the answers below).
  bool destroy = true;
  // Buttons of real message boxes to press, one a step, and whether the
  // main window is closed through the window manager before the last one.
  std::vector<std::string> presses = {};
  bool wm_close_first = false;
  // A script run first (stand-ins for the toolkit's dialogs).
  const char* prepare = "";
};
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

const WaitCase WAIT_CASES[] = {
    {"OpenChooser", [](QuorvaneApp& app) { app.file_open(); }},
    {"SaveChooser", [](QuorvaneApp& app) { app.file_save_as(); }},
    {"MessageBox",
     [](QuorvaneApp& app) {
       app.dirty = true;
       app._maybe_save();
     }},
    {"Properties", [](QuorvaneApp& app) { app.project_properties(); }},
    // Modified project, File > Open..., No, then the window manager's close
    // under the chooser and No to its question.
    {"ChooserClosedByWindowManager",
     [](QuorvaneApp& app) {
       app.dirty = true;
       app.file_open();
     },
     false, {".__tk__messagebox.no", ".__tk__messagebox.no"}, true},
    // A chooser whose own clean-up fails and so never sets what it waits for.
    {"ChooserThatNeverEnds", [](QuorvaneApp& app) { app.file_open(); }, true, {}, false,
     "proc ::tk_getOpenFile {args} { vwait ::never_set }"},
};

class ModalWait : public ::testing::TestWithParam<std::tuple<bool, WaitCase>> {};

}  // namespace

// The wait ends, the command returns, the event loop ends with the last
// window and the program exits with status 0, writing nothing to standard
// error; also once a Render View has run (its loop then serves every event).
TEST_P(ModalWait, EndsWhenTheMainWindowIsDestroyedUnderIt) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  const auto& [after_render, c] = GetParam();
  const ChildResult r = run_child([&](QuorvaneApp& app, Steps& steps, FILE* out) {
    tk::Interp& ip = app.interp();
    Display* d = display_of(ip);
    ip.eval_literal(c.prepare);
    std::vector<std::function<void()>> list;
    if (after_render) {
      list.push_back([&] {
        steps.next_inside();
        app.render_view();
      });
      list.push_back([&, d] { send_delete_window(d, preview_window(ip, d)); });
    }
    list.push_back([&, out] {
      steps.next_inside();
      c.open(app);
      std::fprintf(out, "returned\n");
    });
    for (size_t i = 0; i < c.presses.size(); ++i) {
      if (c.wm_close_first && i + 1 == c.presses.size()) list.push_back([&] { wm_close(ip); });
      list.push_back([&, i] { ip.try_call({c.presses[i], "invoke"}); });
    }
    if (c.destroy) list.push_back([&] { ip.try_call({"destroy", "."}); });
    return list;
  });
  EXPECT_EQ(r.status, 0);
  const size_t steps = (after_render ? 2 : 0) + 1 + c.presses.size() + (c.wm_close_first ? 1 : 0) + (c.destroy ? 1 : 0);
  EXPECT_EQ(r.out, "returned\nloop ended after " + std::to_string(steps) + " steps, windows 0\n");
  EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(ProgramEnding, ModalWait, ::testing::Combine(::testing::Values(false, true), ::testing::ValuesIn(WAIT_CASES)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "AfterRenderView_" : "") +
                                  std::get<1>(info.param).name;
                         });

// ---- endings from outside ------------------------------------------------------

namespace {

// The program on an X server of its own, with a home of its own; it places
// an element when `modify` (its file being project_file, below its HOME)
// and says "ready" once its window shows, whereupon `end` ends it from
// outside. In the program's own process this returns at once.
struct Ended {
  ChildResult result;
  std::string display;
};
Ended run_until_ended(const std::vector<std::string>& env, bool modify, const std::string& project_file,
                      const std::function<void(ChildProcess&, OwnDisplay&)>& end) {
  OwnDisplay display;
  if (!in_program_child() && display.name().empty()) {
    ADD_FAILURE() << "Xvfb did not start";
    return {};
  }
  ChildOptions options;
  options.env = env;
  options.env.push_back("DISPLAY=" + display.name());
  options.on_line = [&](const std::string& line, ChildProcess& child) {
    if (line == "ready") end(child, display);
  };
  ChildResult r = run_child(
      [&](QuorvaneApp& app, Steps&, FILE* out) -> std::vector<std::function<void()>> {
        return {[&, out] {
          if (modify) {
            app.current_file = std::string(std::getenv("HOME")) + "/" + project_file;
            app.editor->add_element_at(57, 93);
          }
          app.interp().call({"update"});
          std::fprintf(out, "ready\n");
        }};
      },
      options);
  return {r, display.name()};
}

}  // namespace

// SIGTERM, SIGHUP and SIGINT end the program with the signal's own status;
// with unsaved changes a recovery copy is written first, under the state
// folder, never beside the project's file; without, nothing is written. A
// copy that cannot be written is reported and the program still ends.
TEST(ProgramEnding, SignalsKeepUnsavedWorkAndEndWithTheSignalsStatus) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  struct Case {
    int sig;
    bool modify;
    const char* state;  // XDG_STATE_HOME below the home ("" unset, "-" empty)
  };
  const Case cases[] = {
      {SIGTERM, true, "state"}, {SIGTERM, false, "state"}, {SIGHUP, true, ""},    {SIGHUP, false, ""},
      {SIGINT, true, "-"},      {SIGINT, false, "state"},  {SIGTERM, true, "file/state"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.sig) + (c.modify ? " modified " : " unmodified ") + c.state);
    ScratchFolder home;
    const std::string h = home.path();
    std::vector<std::string> env = {"HOME=" + h};
    std::filesystem::path folder = h + "/.local/state/quorvane/recovery";
    if (std::string(c.state) == "-") {
      env.push_back("XDG_STATE_HOME=");
    } else if (*c.state) {
      env.push_back("XDG_STATE_HOME=" + h + "/" + c.state);
      folder = h + "/" + c.state + "/quorvane/recovery";
    } else {
      env.push_back("XDG_STATE_HOME=relative/is/ignored");
    }
    const bool unwritable = std::string(c.state) == "file/state";
    if (!in_program_child()) {
      std::filesystem::create_directory(h + "/forms");
      if (unwritable) std::ofstream(h + "/file") << "a file where a folder should be";
    }
    const std::string project_file = h + "/forms/login.json";
    const Ended e = run_until_ended(env, c.modify, "forms/login.json", [&](ChildProcess& child, OwnDisplay&) { kill(child.pid, c.sig); });
    if (in_program_child()) continue;
    EXPECT_EQ(e.result.status, 128 + c.sig);
    EXPECT_TRUE(files_in(h + "/forms").empty());  // never beside the project's file
    const auto files = files_in(folder);
    if (!c.modify) {
      EXPECT_TRUE(files.empty());
      EXPECT_EQ(e.result.err, "");
      continue;
    }
    // A state folder that cannot be made: the runtime folder takes the copy.
    if (unwritable) {
      EXPECT_TRUE(files.empty());
      folder = h + "/run/quorvane/recovery";
    }
    const auto kept = files_in(folder);
    ASSERT_EQ(kept.size(), 2u);
    const std::string stem = kept[1].substr(0, kept[1].size() - 5);  // "{time}-{pid}-{random}.json"
    EXPECT_EQ(kept[0], stem + ".about");
    EXPECT_TRUE(std::regex_match(stem, std::regex("[0-9]+-[0-9]+-[A-Za-z0-9]{12}"))) << stem;
    EXPECT_EQ(e.result.err, "quorvane: unsaved work kept in " + (folder / kept[1]).string() + "\n");
    Project project = load_project((folder / kept[1]).string());
    EXPECT_EQ(project.elements.size(), 1u);
    EXPECT_EQ(project.title.rfind("Render test ", 0), 0u) << project.title;
    EXPECT_NE(read_all(folder / kept[0]).find("\nfile " + project_file), std::string::npos);
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);
  }
}

// The X server going away under the program: the unsaved work is kept, the
// process ends (status 1) and says why.
TEST(ProgramEnding, LostXServerKeepsUnsavedWork) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  ScratchFolder home;
  const std::string h = home.path();
  const Ended e = run_until_ended({"HOME=" + h, "XDG_STATE_HOME=" + h + "/state"}, true, "login.json",
                                  [](ChildProcess&, OwnDisplay& display) { display.kill_server(SIGKILL); });
  EXPECT_EQ(e.result.status, 1);
  const std::filesystem::path folder = h + "/state/quorvane/recovery";
  const auto files = files_in(folder);
  ASSERT_EQ(files.size(), 2u) << e.result.err;
  EXPECT_EQ(e.result.err, "quorvane: unsaved work kept in " + (folder / files[1]).string() + "\nquorvane: X connection to " +
                              e.display + " broken\n");
  EXPECT_EQ(load_project((folder / files[1]).string()).elements.size(), 1u);
}

// The whole way round: work kept at a SIGTERM is offered at the next start;
// Yes opens it as modified, its file the original one, and removes the copy.
TEST(ProgramEnding, TheNextStartOffersTheKeptWork) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  ScratchFolder home;
  const std::string h = home.path();
  const std::vector<std::string> env = {"HOME=" + h, "XDG_STATE_HOME=" + h + "/state"};
  const std::string project_file = h + "/login.json";
  const Ended first = run_until_ended(env, true, "login.json", [](ChildProcess& child, OwnDisplay&) { kill(child.pid, SIGTERM); });
  if (!in_program_child()) ASSERT_EQ(first.result.status, 128 + SIGTERM);

  OwnDisplay display;
  ChildOptions options;
  options.env = env;
  options.env.push_back("DISPLAY=" + display.name());
  const ChildResult second = run_child(
      [&](QuorvaneApp& app, Steps&, FILE* out) -> std::vector<std::function<void()>> {
        app.interp().eval_literal(
            "proc ::tk_messageBox {args} { lappend ::asked [dict get $args -message]; return yes }");
        return {[&, out] {
          tk::Interp& ip = app.interp();
          std::fprintf(out, "asked: %s\n", ip.call({"set", "::asked"}).str().c_str());
          std::fprintf(out, "title: %s\n", ip.call({"wm", "title", "."}).str().c_str());
          std::fprintf(out, "elements: %zu\n", app.project->elements.size());
          app.dirty = false;
          ip.try_call({"destroy", "."});
        }};
      },
      options);
  EXPECT_EQ(second.status, 0);
  EXPECT_TRUE(std::regex_match(
      second.out, std::regex("asked: \\{Unsaved work of login\\.json from [1-9][0-9]? [A-Z][a-z][a-z] 2[0-9]{3} [0-9]{2}:[0-9]{2} "
                             "was kept when Quorvane was ended\\. Open it\\?\\}\n"
                             "title: Quorvane v0\\.2\\.0-Basic  \\|  " + project_file + " \\*\n"
                             "elements: 1\nloop ended after 1 steps, windows 0\n")))
      << second.out;
  EXPECT_TRUE(files_in(h + "/state/quorvane/recovery").empty());
  EXPECT_FALSE(std::filesystem::exists(project_file));  // nothing saved unasked
}

// ---- the recovery question -------------------------------------------------------

namespace {

// The main window with its state folder in the test's scratch folder.
class RecoveryQuestion : public FileDialogTest {
 protected:
  void SetUp() override {
    FileDialogTest::SetUp();
    if (IsSkipped()) return;
    if (const char* old = std::getenv("XDG_STATE_HOME")) old_state_ = old;
    setenv("XDG_STATE_HOME", at("state").c_str(), 1);
  }
  void TearDown() override {
    if (old_state_)
      setenv("XDG_STATE_HOME", old_state_->c_str(), 1);
    else
      unsetenv("XDG_STATE_HOME");
    FileDialogTest::TearDown();
  }

  // A kept project with `count` Labels, belonging to `original`.
  std::string keep(size_t count, const std::optional<std::string>& original) {
    Project p("Kept " + std::to_string(count), "dark");
    for (size_t i = 0; i < count; ++i) {
      p.elements.push_back(std::make_shared<GUIElement>("k" + std::to_string(count) + "x" + std::to_string(i), "Label"));
    }
    return write_recovery_copy(p, original, std::nullopt);
  }
  std::vector<std::string> copies() { return files_in(at("state/quorvane/recovery")); }
  static void expect_question(const Call& call, const std::string& name) {
    ASSERT_GE(call.size(), 1u);
    const auto opts = options(call);
    EXPECT_EQ(opts.at("-type"), "yesno");
    EXPECT_EQ(opts.at("-title"), "Unsaved work");
    EXPECT_TRUE(std::regex_match(opts.at("-message"),
                                 std::regex("Unsaved work of " + name +
                                            " from [1-9][0-9]? [A-Z][a-z][a-z] 2[0-9]{3} [0-9]{2}:[0-9]{2} was "
                                            "kept when Quorvane was ended\\. Open it\\?")))
        << opts.at("-message");
  }

  std::optional<std::string> old_state_;
};

}  // namespace

// Newest first; No removes a copy, Yes opens it as a modified project whose
// file is the original one (asking first about the unsaved changes that an
// earlier Yes brought) and removes it; an unreadable copy is reported and
// stays.
TEST_F(RecoveryQuestion, YesOpensNoRemovesAndAnUnreadableCopyStays) {
  const std::string login = at("forms/login.json");
  keep(1, login);
  keep(2, std::nullopt);
  const std::string broken = keep(3, at("broken.json"));
  spit(broken, "{ not json");
  const std::string broken_message = [&] {
    try {
      load_project(broken);
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string();
  }();
  keep(4, at("newest.json"));
  ASSERT_EQ(copies().size(), 8u);

  // newest: No; broken: reported; untitled: Yes; login: Yes, then No to
  // "Save changes?" about the untitled one.
  answer({"no", "ok", "yes", "yes", "no"});
  app->offer_recovery();
  const auto calls = take_calls();
  ASSERT_EQ(calls.size(), 5u);
  expect_question(calls[0], "newest\\.json");
  expect_box(calls[1], "ok", "error", "Open failed", broken_message);
  expect_question(calls[2], "untitled");
  expect_question(calls[3], "login\\.json");
  expect_box(calls[4], "yesnocancel", "question", "Unsaved changes", "Save changes?");

  EXPECT_EQ(app->project->title, "Kept 1");
  EXPECT_EQ(app->project->elements.size(), 1u);
  EXPECT_EQ(app->editor->widget_map.size(), 1u);
  EXPECT_TRUE(app->dirty);
  EXPECT_EQ(app->current_file, login);
  EXPECT_EQ(title(), "Quorvane v0.2.0-Basic  |  " + login + " *");
  // Only the unreadable copy is left.
  const auto left = copies();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(at("state/quorvane/recovery/" + left[1]), broken);

  // Save writes where the user meant.
  std::filesystem::create_directory(at("forms"));
  invoke("file", "Save");
  EXPECT_TRUE(take_calls().empty());
  EXPECT_EQ(load_project(login).title, "Kept 1");
}

// A recovered copy never overwrites a file unasked: when the file it names
// exists and the copy has no stamp of it (or one of an older form), or the
// file has changed since, Save asks "changed on disk" first; No leaves the
// file as it is. With a stamp that still matches, Save asks nothing.
TEST_F(RecoveryQuestion, SaveAsksBeforeARecoveredCopyOverwritesAFile) {
  const std::string path = at("login.json");
  struct Case {
    const char* name;
    bool stamped;
    std::function<void()> after_keeping;
    bool asks;
  };
  const Case cases[] = {
      {"no stamp", false, [] {}, true},
      {"stamp of an older form", true,
       [&] {
         const std::string about = at("state/quorvane/recovery/" + copies()[0]);
         std::string text = slurp(about);
         const size_t at_stamp = text.find("\nstamp ") + 1, end = text.find('\n', at_stamp);
         std::istringstream fields(text.substr(at_stamp, end - at_stamp));
         std::string word, older;
         for (int i = 0; i < 6 && fields >> word; ++i) older += (i ? " " : "") + word;
         spit(about, text.substr(0, at_stamp) + older + text.substr(end));
       },
       true},
      {"stamp of the file as it is", true, [] {}, false},
      {"file rewritten in place with its time put back", true,
       [&] {
         struct stat before;
         ASSERT_EQ(stat(path.c_str(), &before), 0);
         std::fstream(path, std::ios::in | std::ios::out | std::ios::binary) << "[";
         const timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
       },
       true},
  };
  for (const Case& c : cases) {
    for (const std::string answer_given : {"no", "yes"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + answer_given);
      spit(path, "{\"title\": \"on disk\"}");
      Project kept("Kept", "dark");
      write_recovery_copy(kept, path, c.stamped ? file_stamp(path) : std::nullopt);
      c.after_keeping();
      const std::string on_disk = slurp(path);
      answer({"yes", answer_given});
      app->offer_recovery();
      ASSERT_EQ(app->current_file, path);
      invoke("file", "Save");
      const auto calls = take_calls();
      ASSERT_EQ(calls.size(), c.asks ? 2u : 1u);
      if (c.asks) {
        expect_box(calls[1], "yesno", "warning", "File changed on disk",
                   "login.json was changed on disk since it was opened. Overwrite it?");
      }
      const bool written = !c.asks || answer_given == "yes";
      EXPECT_EQ(slurp(path), written ? dump_project(*app->project) : on_disk);
      EXPECT_EQ(app->dirty, !written);
      app->dirty = false;
      invoke("file", "New");
      take_calls();
      tcl({"set", "::dialog_answers", ""});
      if (!c.asks) break;  // no question: the answer does not matter
    }
  }
}
