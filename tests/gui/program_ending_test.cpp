// How the program ends: every modal wait ends when the main window is
// destroyed under it, and the process with the last window; SIGTERM, SIGHUP,
// SIGINT and a lost X server keep unsaved work as a recovery copy, which the
// next start offers back. The program runs as a child process of the test.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/project/file_io.h"
#include "core/project/io_project.h"
#include "core/recovery/recovery.h"
#include "file_dialog_support.h"
#include "program_child.h"
#include "ui/preview.h"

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
    ASSERT_EQ(kept.size(), 3u);
    const std::string stem = kept[1].substr(0, kept[1].size() - 5);  // "{time}-{pid}-{random}.json"
    EXPECT_EQ(kept[0], stem + ".about");
    EXPECT_EQ(kept[2], stem + ".lock");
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
  ASSERT_EQ(files.size(), 3u) << e.result.err;  // the copy, its companion and its lock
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
      [&](QuorvaneApp& app, Steps& steps, FILE* out) -> std::vector<std::function<void()>> {
        app.interp().eval_literal(
            "proc ::tk_messageBox {args} { lappend ::asked [dict get $args -message]; return yes }");
        return {[&, out] {
          tk::Interp& ip = app.interp();
          // The question comes once the window shows, which a busy X server
          // may take longer for than the first step's timer.
          if (ip.call({"info", "exists", "::asked"}).str() != "1" || !app.dirty)
            return steps.again("the recovery question and the work it opens");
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
// earlier Yes brought) and removes it; a copy that cannot be read is named
// in one question at the end, and stays when the answer is No and goes when
// it is Yes.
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

  // newest: No; untitled: Yes; login: Yes, then No to "Save changes?" about
  // the untitled one; the unreadable one: No.
  answer({"no", "yes", "yes", "no", "no"});
  app->offer_recovery();
  auto calls = take_calls();
  ASSERT_EQ(calls.size(), 5u);
  expect_question(calls[0], "newest\\.json");
  expect_question(calls[1], "untitled");
  expect_question(calls[2], "login\\.json");
  expect_box(calls[3], "yesnocancel", "question", "Unsaved changes", "Save changes?");
  const std::string unreadable_question = "1 copy of unsaved work cannot be read:\n\n" + broken_message + "\n\nDiscard them?";
  expect_box(calls[4], "yesno", "warning", "Unreadable unsaved work", unreadable_question);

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

  // Asked again at the next start, Yes lets it go.
  answer({"yes"});
  app->offer_recovery();
  calls = take_calls();
  ASSERT_EQ(calls.size(), 1u);
  expect_box(calls[0], "yesno", "warning", "Unreadable unsaved work", unreadable_question);
  EXPECT_TRUE(copies().empty());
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

// ---- the copy kept current while the program runs ----------------------------

namespace {

// Lets the program's event loop run (its timers, the copy's worker) for ms.
void wait_in_loop(tk::Interp& ip, int ms) {
  ip.call({"after", ms, "set ::qv_waited 1"});
  ip.call({"vwait", "::qv_waited"});
}

// Message boxes answered `answer`, each recorded in ::asked as its title and
// message.
void answer_boxes(tk::Interp& ip, const char* answer) {
  ip.call({"proc", "::tk_messageBox", "args",
           std::string("lappend ::asked [list [dict get $args -title] [dict get $args -message]]; return ") + answer});
}

// The program's state and runtime folders below home, on display.
ChildOptions program_in(const std::string& home, const std::string& display) {
  ChildOptions options;
  options.env = {"HOME=" + home, "XDG_STATE_HOME=" + home + "/state", "XDG_RUNTIME_DIR=" + home + "/run",
                 "DISPLAY=" + display};
  return options;
}

std::string recovery_in(const std::string& home) { return home + "/state/quorvane/recovery"; }

// A placed element's text field holds `text`, typed without Return, and has
// the focus.
void type_without_return(QuorvaneApp& app, const std::string& text) {
  tk::Interp& ip = app.interp();
  app.editor->add_element_at(57, 93);
  ip.call({"focus", "-force", app.inspector->entry_path("text")});
  ip.set_var(app.inspector->vars["text"], text);
  ip.call({"update"});
}

size_t copies_in(const std::string& folder) {
  size_t n = 0;
  for (const auto& name : files_in(folder)) n += name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0;
  return n;
}

// Whether no live program holds the lock of the copy in folder.
bool lock_is_free(const std::string& folder) {
  for (const auto& name : files_in(folder)) {
    if (name.size() < 5 || name.compare(name.size() - 5, 5, ".lock") != 0) continue;
    int fd = open((folder + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    const bool free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) close(fd);
    return free;
  }
  return false;
}

}  // namespace

// kill -9 and SIGABRT two seconds after an edit: the copy written meanwhile
// holds the edit, its lock went with the process, and the next start offers
// it.
TEST(KeptCopy, KillNineAndAbortAfterAnEditKeepTheEdit) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  for (int sig : {SIGKILL, SIGABRT}) {
    SCOPED_TRACE(sig);
    ScratchFolder home;
    const std::string h = home.path();
    OwnDisplay display;
    ChildOptions options = program_in(h, display.name());
    options.on_line = [&](const std::string& line, ChildProcess& child) {
      if (line != "edited") return;
      usleep(2200 * 1000);
      kill(child.pid, sig);
    };
    const ChildResult r = run_child(
        [&](QuorvaneApp& app, Steps&, FILE* out) -> std::vector<std::function<void()>> {
          return {[&, out] {
            app.current_file = std::string(std::getenv("HOME")) + "/login.json";
            app.editor->add_element_at(57, 93);
            std::fprintf(out, "edited\n");
          }};
        },
        options);
    const std::string folder = recovery_in(h);
    if (!in_program_child()) {
      EXPECT_EQ(r.status, 128 + sig);
      ASSERT_EQ(copies_in(folder), 1u) << r.err;
      EXPECT_TRUE(lock_is_free(folder));
      const auto names = files_in(folder);
      EXPECT_EQ(load_project(folder + "/" + names[1]).elements.size(), 1u);
    }
    if (sig != SIGKILL) continue;

    ChildOptions next = program_in(h, display.name());
    const ChildResult second = run_child(
        [&](QuorvaneApp& app, Steps&, FILE* out) -> std::vector<std::function<void()>> {
          answer_boxes(app.interp(), "no");
          return {[&, out] {
            app.interp().eval_literal("if {![info exists ::asked]} { vwait ::asked }");
            std::fprintf(out, "%s\n", app.interp().call({"set", "::asked"}).str().c_str());
            app.interp().try_call({"destroy", "."});
          }};
        },
        next);
    if (in_program_child()) continue;
    EXPECT_EQ(second.status, 0);
    EXPECT_NE(second.out.find("{Unsaved work} {Unsaved work of login.json from "), std::string::npos) << second.out;
    EXPECT_TRUE(files_in(folder).empty());
  }
}

// The copy is there a moment after each change and gone after Save, New
// (the changes dropped) and Quit (the changes dropped).
TEST(KeptCopy, SavedOrDiscardedWorkLeavesNoCopy) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  ScratchFolder home;
  const std::string h = home.path();
  OwnDisplay display;
  const ChildResult r = run_child(
      [&](QuorvaneApp& app, Steps&, FILE* out) -> std::vector<std::function<void()>> {
        return {[&, out] {
          tk::Interp& ip = app.interp();
          answer_boxes(ip, "no");
          const std::string folder = recovery_in(std::getenv("HOME"));
          auto edit_and_count = [&] {
            app.editor->add_element_at(57, 93);
            wait_in_loop(ip, 1500);
            std::fprintf(out, "%zu ", copies_in(folder));
          };
          app.current_file = std::string(std::getenv("HOME")) + "/login.json";
          edit_and_count();
          app.file_save();
          std::fprintf(out, "saved %zu ", copies_in(folder));
          edit_and_count();
          app.file_new();
          std::fprintf(out, "new %zu ", copies_in(folder));
          edit_and_count();
          app.quit();
          std::fprintf(out, "quit %zu\n", copies_in(folder));
        }};
      },
      program_in(h, display.name()));
  if (in_program_child()) return;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "1 saved 0 1 new 0 1 quit 0\nloop ended after 1 steps, windows 0\n");
  EXPECT_TRUE(files_in(recovery_in(h)).empty());
  EXPECT_EQ(r.err, "");
}

// A second program beside a running one neither offers, opens nor removes
// the first one's copy; once the first has been killed, its copy is free.
TEST(KeptCopy, TwoProgramsSideBySide) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  ScratchFolder home;
  const std::string h = home.path();
  OwnDisplay display;
  ChildResult second;
  auto run_second = [&] {
    second = run_child(
        [&](QuorvaneApp& app, Steps&, FILE* out) -> std::vector<std::function<void()>> {
          answer_boxes(app.interp(), "yes");
          return {[&, out] {
            tk::Interp& ip = app.interp();
            app.offer_recovery();
            std::fprintf(out, "asked %d, offered %zu\n", ip.eval_literal("info exists ::asked").str() == "1",
                         list_recovery_copies().size());
            app.editor->add_element_at(57, 93);
            wait_in_loop(ip, 1500);
            std::fprintf(out, "copies %zu\n", copies_in(recovery_in(std::getenv("HOME"))));
            app.dirty = false;
            ip.try_call({"destroy", "."});
          }};
        },
        program_in(h, display.name()));
  };
  ChildOptions first_options = program_in(h, display.name());
  size_t left_by_second = 0;
  bool first_lock_free = true;
  first_options.on_line = [&](const std::string& line, ChildProcess& child) {
    if (line != "kept") return;
    run_second();
    left_by_second = copies_in(recovery_in(h));
    first_lock_free = lock_is_free(recovery_in(h));
    kill(child.pid, SIGKILL);
  };
  const ChildResult first = run_child(
      [&](QuorvaneApp& app, Steps&, FILE* out) -> std::vector<std::function<void()>> {
        return {[&, out] {
          app.editor->add_element_at(57, 93);
          wait_in_loop(app.interp(), 1500);
          std::fprintf(out, "kept\n");
          wait_in_loop(app.interp(), 50000);
        }};
      },
      first_options);
  if (in_program_child()) {
    run_second();
    return;
  }
  EXPECT_EQ(first.status, 128 + SIGKILL);
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out, "asked 0, offered 0\ncopies 2\nloop ended after 1 steps, windows 0\n");
  EXPECT_EQ(left_by_second, 1u);
  EXPECT_FALSE(first_lock_free);
  EXPECT_TRUE(lock_is_free(recovery_in(h)));
}

// No folder can take the copy: the status line says so once, nothing goes
// to standard error, and once the state folder can be made again the next
// change is kept and the status line says so.
TEST(KeptCopy, AFolderThatCannotBeWritten) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  ScratchFolder home;
  const std::string h = home.path();
  if (!in_program_child())
    for (const char* blocked : {"/state", "/run", "/var-tmp"}) std::ofstream(h + blocked) << "a file where a folder should be";
  OwnDisplay display;
  const ChildResult r = run_child(
      [&](QuorvaneApp& app, Steps&, FILE* out) -> std::vector<std::function<void()>> {
        return {[&, out] {
          tk::Interp& ip = app.interp();
          const std::string home_path = std::getenv("HOME");
          auto status = [&] { return ip.call({app.status, "cget", "-text"}).str(); };
          app.editor->add_element_at(57, 93);
          wait_in_loop(ip, 1500);
          std::fprintf(out, "%s\n", status().c_str());
          app.editor->add_element_at(157, 93);
          wait_in_loop(ip, 1500);
          std::fprintf(out, "%s\n", status().c_str());  // said once
          std::filesystem::remove(home_path + "/state");
          app.editor->add_element_at(257, 93);
          wait_in_loop(ip, 1500);
          std::fprintf(out, "%s\n", status().c_str());
          app.dirty = false;
          ip.try_call({"destroy", "."});
        }};
      },
      program_in(h, display.name()));
  if (in_program_child()) return;
  EXPECT_EQ(r.status, 0);
  const std::string failing = "Unsaved work cannot be kept: cannot make \"" + h + "/state/quorvane\": Not a directory; "
                              "cannot make \"" + h + "/run/quorvane\": Not a directory; "
                              "cannot make \"" + h + "/var-tmp/quorvane-" + std::to_string(geteuid()) + "\": Not a directory";
  std::istringstream lines(r.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, failing);
  std::getline(lines, line);
  EXPECT_EQ(line.rfind("Selected: ", 0), 0u) << line;  // nothing more said
  std::getline(lines, line);
  EXPECT_EQ(line, "Unsaved work is kept again, in " + recovery_in(h));
  EXPECT_EQ(r.err, "");
}

// Text typed into an inspector field but not committed is kept at a
// SIGTERM, as leaving the field would commit it.
TEST(KeptCopy, TextTypedButNotCommittedIsKept) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  ScratchFolder home;
  const std::string h = home.path();
  OwnDisplay display;
  ChildOptions options = program_in(h, display.name());
  options.on_line = [&](const std::string& line, ChildProcess& child) {
    if (line == "typed") kill(child.pid, SIGTERM);
  };
  const ChildResult r = run_child(
      [&](QuorvaneApp& app, Steps&, FILE* out) -> std::vector<std::function<void()>> {
        return {[&, out] {
          type_without_return(app, "typed, no Return");
          std::fprintf(out, "typed\n");
        }};
      },
      options);
  if (in_program_child()) return;
  EXPECT_EQ(r.status, 128 + SIGTERM);
  const std::string folder = recovery_in(h);
  ASSERT_EQ(copies_in(folder), 1u) << r.err;
  const Project kept = load_project(folder + "/" + files_in(folder)[1]);
  ASSERT_EQ(kept.elements.size(), 1u);
  EXPECT_EQ(kept.elements[0]->props.find("text")->as_string(), "typed, no Return");
}

// Quit, No, with a Render View preview open: the preview keeps the program
// going, and a signal then keeps nothing of the dropped work.
TEST(KeptCopy, QuitWithAPreviewOpenKeepsNothingOfTheDiscardedWork) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  ScratchFolder home;
  const std::string h = home.path();
  OwnDisplay display;
  const ChildResult r = run_child(
      [&](QuorvaneApp& app, Steps& steps, FILE* out) -> std::vector<std::function<void()>> {
        answer_boxes(app.interp(), "no");
        return {[&] {
                  app.editor->add_element_at(57, 93);
                  steps.next_inside();
                  app.render_view();
                },
                [&, out] {
                  wait_in_loop(app.interp(), 1500);
                  std::fprintf(out, "copies %zu\n", copies_in(recovery_in(std::getenv("HOME"))));
                  app.quit();
                  // The preview keeps the program going; a signal now must
                  // not bring back the work the user chose to drop.
                  std::fprintf(out, "windows %d, copies %zu\n", tk::main_window_count(),
                               copies_in(recovery_in(std::getenv("HOME"))));
                  std::fflush(out);
                  raise(SIGTERM);
                }};
      },
      program_in(h, display.name()));
  if (in_program_child()) return;
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_EQ(r.out, "copies 1\nwindows 1, copies 0\n");
  EXPECT_TRUE(files_in(recovery_in(h)).empty());
}

// A thousand copies that cannot be read are one question at the start; Yes
// removes them all.
TEST(KeptCopy, AFolderFullOfUnreadableCopiesIsOneQuestion) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  ScratchFolder home;
  const std::string h = home.path();
  const std::string folder = recovery_in(h);
  if (!in_program_child()) {
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    for (int i = 0; i < 1000; ++i) {
      char random[13];
      std::snprintf(random, sizeof random, "broken%06d", i);  // a copy's name: twelve letters and digits
      const std::string stem = folder + "/" + std::to_string(1000 + i) + "-1-" + random;
      std::ofstream(stem + ".json") << "{ not json";
      std::ofstream(stem + ".about") << "quorvane recovery 1\ntime " << 1000 + i << "\nstamp -\n";
    }
  }
  OwnDisplay display;
  const ChildResult r = run_child(
      [&](QuorvaneApp& app, Steps&, FILE* out) -> std::vector<std::function<void()>> {
        answer_boxes(app.interp(), "yes");
        return {[&, out] {
          tk::Interp& ip = app.interp();
          ip.eval_literal("if {![info exists ::asked]} { vwait ::asked }");
          const auto asked = ip.call({"set", "::asked"}).elements();
          std::fprintf(out, "asked %zu: %s\n", asked.size(), asked[0].elements()[0].str().c_str());
          const std::string message = asked[0].elements()[1].str();
          std::fprintf(out, "%s\n", message.substr(0, message.find(':')).c_str());
          ip.try_call({"destroy", "."});
        }};
      },
      program_in(h, display.name()));
  if (in_program_child()) return;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "asked 1: Unreadable unsaved work\n1000 copies of unsaved work cannot be read\n"
                   "loop ended after 1 steps, windows 0\n");
  EXPECT_TRUE(files_in(folder).empty());
}

// SIGTERM during a long open (100,000 elements) ends the program without
// waiting for the open to finish.
TEST(KeptCopy, SigtermDuringALongOpenEndsTheProgram) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  ScratchFolder home;
  const std::string h = home.path();
  const std::string big = h + "/big.json";
  if (!in_program_child()) {
    Project p("Big", "dark");
    for (int i = 0; i < 100000; ++i) p.elements.push_back(std::make_shared<GUIElement>("w" + std::to_string(100000 + i), "Label"));
    save_project(big, p);
  }
  OwnDisplay display;
  ChildOptions options = program_in(h, display.name());
  options.on_line = [&](const std::string& line, ChildProcess& child) {
    if (line != "opening") return;
    usleep(1500 * 1000);
    kill(child.pid, SIGTERM);
  };
  const ChildResult r = run_child(
      [&](QuorvaneApp& app, Steps&, FILE* out) -> std::vector<std::function<void()>> {
        return {[&, out] {
          tk::Interp& ip = app.interp();
          app.editor->add_element_at(57, 93);
          wait_in_loop(ip, 1500);
          ip.call({"proc", "::tk_messageBox", "args", "return no"});
          ip.call({"proc", "::tk_getOpenFile", "args",
                   tk::Obj::list({"return", std::string(std::getenv("HOME")) + "/big.json"})});
          std::fprintf(out, "opening\n");
          app.file_open();
          std::fprintf(out, "opened: %zu\n", app.project->elements.size());
        }};
      },
      options);
  if (in_program_child()) return;
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_EQ(r.out, "opening\n");
  // "Save changes?" No dropped the work before the open: the signal keeps
  // nothing of it, and the next start offers nothing.
  EXPECT_TRUE(files_in(recovery_in(h)).empty()) << r.err;
}

// kill -9 right after Yes to a recovery offer, from outside as the answer is
// given and from inside while this program writes its first copy: a copy of
// the recovered work is left either way (the ended program's copy goes only
// once this program's is on disk).
TEST(KeptCopy, KillNineRightAfterYesLeavesACopy) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  for (const bool inside : {false, true}) {
    SCOPED_TRACE(inside ? "while the first copy is written" : "as the answer is given");
    ScratchFolder home;
    const std::string h = home.path();
    const std::string folder = recovery_in(h);
    if (!in_program_child()) {
      // The copy of an ended program.
      std::filesystem::create_directories(folder);
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
      Project p("Ended work", "dark");
      for (int i = 0; i < 2; ++i) p.elements.push_back(std::make_shared<GUIElement>("w000" + std::to_string(i + 1), "Label"));
      const std::string stem = folder + "/" + std::to_string(time(nullptr)) + "-1-endedprogram";
      std::ofstream(stem + ".about") << "quorvane recovery 1\ntime " << time(nullptr) << "\nstamp -\n";
      std::ofstream(stem + ".json") << dump_project(p);
    }
    OwnDisplay display;
    ChildOptions options = program_in(h, display.name());
    options.on_line = [&](const std::string& line, ChildProcess& child) {
      if (line == "yes" && !inside) kill(child.pid, SIGKILL);
    };
    const ChildResult r = run_child(
        [&](QuorvaneApp& app, Steps&, FILE* out) -> std::vector<std::function<void()>> {
          tk::Interp& ip = app.interp();
          const std::string said = ip.create_command(
              [out, inside](const tk::Args&) {
                std::fprintf(out, "yes\n");
                if (inside) replacing_file_hooks::before_commit = [] { raise(SIGKILL); };
                return tk::Code::Ok;
              },
              "said_yes");
          ip.call({"proc", "::tk_messageBox", "args", said + "; return yes"});
          // Ends itself if nothing kills it.
          return {[&] { wait_in_loop(ip, 20000); }, [&] { ip.try_call({"destroy", "."}); }};
        },
        options);
    if (in_program_child()) continue;
    EXPECT_EQ(r.status, 128 + SIGKILL) << r.out;
    size_t whole = 0;
    for (const auto& name : files_in(folder)) {
      if (!name.ends_with(".json")) continue;
      const Project kept = load_project(folder + "/" + name);
      EXPECT_EQ(kept.title, "Ended work");
      EXPECT_EQ(kept.elements.size(), 2u);
      whole += std::filesystem::exists(folder + "/" + name.substr(0, name.size() - 5) + ".about");
    }
    EXPECT_GE(whole, 1u);
  }
}

// ---- a signal while a command holds the event loop ------------------------------

// An edit, then at once a Save or a Render View that holds the event loop
// (a hook of the step waits there), and SIGTERM meanwhile: the loop cannot
// serve the signal, yet the edit, handed to the keeper before the step
// began, is in the copy that the next start offers; the file is not written.
TEST(KeptCopy, SigtermWhileSaveOrRenderViewHoldsTheLoopKeepsTheLastEdit) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  for (const bool render : {false, true}) {
    SCOPED_TRACE(render ? "Render View" : "Save");
    ScratchFolder home;
    const std::string h = home.path();
    OwnDisplay display;
    ChildOptions options = program_in(h, display.name());
    options.on_line = [&](const std::string& line, ChildProcess& child) {
      if (line == "holding") kill(child.pid, SIGTERM);
    };
    const ChildResult r = run_child(
        [&](QuorvaneApp& app, Steps&, FILE* out) -> std::vector<std::function<void()>> {
          return {[&, out] {
            // The step waits until the signal ends the process (bounded by
            // the child's watch).
            auto hold = [out] {
              std::fprintf(out, "holding\n");
              for (int i = 0; i < 300; ++i) usleep(100 * 1000);
              std::fprintf(out, "not ended\n");
            };
            const std::thread::id main_thread = std::this_thread::get_id();
            if (render) {
              preview::set_ready_hook([hold](tk::Interp&) { hold(); });
            } else {
              // Only Save's own file: the keeper's writes use the same writer.
              replacing_file_hooks::before_commit = [hold, main_thread] {
                if (std::this_thread::get_id() == main_thread) hold();
              };
            }
            app.current_file = std::string(std::getenv("HOME")) + "/login.json";
            app.editor->add_element_at(57, 93);
            wait_in_loop(app.interp(), 1500);  // the placing is in the copy
            app.editor->update_element(*app.editor->selected_id, "text", "LAST-EDIT");
            if (render)
              app.render_view();
            else
              app.file_save();
          }};
        },
        options);
    if (in_program_child()) continue;
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.out << r.err;
    EXPECT_FALSE(std::filesystem::exists(h + "/login.json"));
    const std::string folder = recovery_in(h);
    ASSERT_EQ(copies_in(folder), 1u) << r.err;
    const Project kept = load_project(folder + "/" + files_in(folder)[1]);
    ASSERT_EQ(kept.elements.size(), 1u);
    EXPECT_EQ(kept.elements[0]->props.find("text")->as_string(), "LAST-EDIT");
  }
}

// ---- file names in any locale ------------------------------------------------------

// Under the C locale (LANG and LC_* unset) names are UTF-8 on disk: Save As,
// New and Save As another name, an export and Open keep each name exactly,
// and the check the save chooser makes before it asks to replace a file
// finds only the file the user named. Under an encoding that cannot hold a
// name, the name is refused and nothing is written.
TEST(FileNames, NonAsciiNamesUnderTheCLocale) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  ScratchFolder home;
  const std::string h = home.path();
  OwnDisplay display;
  ChildOptions options = program_in(h, display.name());
  for (const char* name : {"LANG", "LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LANGUAGE"})
    options.env.push_back(std::string(name) + "=");
  const std::string first = "\xE9\xA1\xB9\xE7\x9B\xAE\xE7\x94\xB2.json";    // 项目甲.json
  const std::string second = "\xE9\xA1\xB9\xE7\x9B\xAE\xE4\xB9\x99.json";   // 项目乙.json
  const std::string cafe = "caf\xC3\xA9.json";                              // café.json
  const std::string script = "\xE5\xAF\xBC\xE5\x87\xBA-\xC3\xA9.py";        // 导出-é.py
  const ChildResult r = run_child(
      [&](QuorvaneApp& app, Steps&, FILE* out) -> std::vector<std::function<void()>> {
        tk::Interp& ip = app.interp();
        answer_boxes(ip, "no");
        ip.call({"proc", "::tk_getSaveFile", "args", "return $::next_name"});
        ip.call({"proc", "::tk_getOpenFile", "args", "return $::next_name"});
        return {[&, out] {
          const std::string dir = std::string(std::getenv("HOME")) + "/";
          auto choose = [&](const std::string& name) { ip.set_var("::next_name", dir + name); };
          auto exists = [&](const std::string& name) {
            return ip.call({"file", "exists", dir + name}).str();
          };
          std::fprintf(out, "encoding %s\n", ip.call({"encoding", "system"}).str().c_str());
          app.project->title = "first";
          choose(first);
          app.file_save_as();
          std::fprintf(out, "%s\n", ip.call({app.status, "cget", "-text"}).str().c_str());
          app.file_new();
          app.project->title = "second";
          // What the save chooser looks up before it asks to replace a file.
          std::fprintf(out, "exists %s %s\n", exists(first).c_str(), exists(second).c_str());
          choose(second);
          app.file_save_as();
          choose(cafe);
          app.file_save_as();
          choose(script);
          app.file_export_python();
          choose(first);
          app.file_open();
          std::fprintf(out, "opened %s\n", app.project->title.c_str());
          // An encoding that cannot hold the name: refused, nothing written.
          ip.call({"encoding", "system", "iso8859-1"});
          ip.call({"set", "::asked", ""});
          choose("\xE4\xB8\xAD\xE6\x96\x87.json");  // 中文.json
          std::fprintf(out, "saved %d\n", app.file_save_as());
          std::fprintf(out, "%s\n", ip.call({"set", "::asked"}).str().c_str());
          app.dirty = false;
          ip.try_call({"destroy", "."});
        }};
      },
      options);
  if (in_program_child()) return;
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "encoding utf-8\nSaved: " + h + "/" + first + "\nexists 1 0\nopened first\nsaved 0\n"
                   "{{Save failed} {cannot use \"" + h + "/\xE4\xB8\xAD\xE6\x96\x87.json\": the character encoding of the "
                   "locale (iso8859-1) cannot hold this name; nothing was written}}\n"
                   "loop ended after 1 steps, windows 0\n");
  std::vector<std::string> names;
  for (const std::string& name : files_in(h))
    if (name.ends_with(".json") || name.ends_with(".py")) names.push_back(name);
  std::vector<std::string> expected = {cafe, script, first, second};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(load_project(h + "/" + first).title, "first");
  EXPECT_EQ(load_project(h + "/" + second).title, "second");
}

// Text typed into a field without Return, then File > Open and No to "Save
// changes?": the typed text goes with the dropped work. The chooser taking
// the focus commits nothing, and a SIGTERM while it is open keeps nothing.
TEST(KeptCopy, TextTypedThenDroppedStaysDropped) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  ScratchFolder home;
  const std::string h = home.path();
  OwnDisplay display;
  ChildOptions options = program_in(h, display.name());
  options.on_line = [&](const std::string& line, ChildProcess& child) {
    if (line != "choosing") return;
    usleep(1500 * 1000);  // past the moment a copy of any change is written
    kill(child.pid, SIGTERM);
  };
  const ChildResult r = run_child(
      [&](QuorvaneApp& app, Steps&, FILE* out) -> std::vector<std::function<void()>> {
        return {[&, out] {
          tk::Interp& ip = app.interp();
          type_without_return(app, "typed, then dropped");
          const std::string choosing = ip.create_command(
              [out](const tk::Args&) {
                std::fprintf(out, "choosing\n");
                return tk::Code::Ok;
              },
              "choosing");
          answer_boxes(ip, "no");
          // The chooser takes the focus, then waits for the signal.
          ip.call({"proc", "::tk_getOpenFile", "args", "focus -force .; update; " + choosing + "; vwait ::never_set"});
          app.file_open();
        }};
      },
      options);
  if (in_program_child()) return;
  EXPECT_EQ(r.status, 128 + SIGTERM) << r.out << r.err;
  EXPECT_EQ(r.out, "choosing\n");
  EXPECT_TRUE(files_in(recovery_in(h)).empty()) << r.err;
  EXPECT_EQ(r.err, "");
}
