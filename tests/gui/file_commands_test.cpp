// File menu commands (New, Open, Save, Save As, Quit and the window
// manager's close) driven through the menu with scripted dialog answers.
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <new>
#include <stdexcept>
#include <tuple>

#include "core/project/file_io.h"
#include "core/project/io_project.h"
#include "file_dialog_support.h"
#include "ui/editor_surface.h"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

const FileTypeList PROJECT_TYPES = {{"Quorvane Project", "*.json"}, {"All files", "*.*"}};

std::string title_for(const std::string& file, bool modified, const std::string& version = "0.2.0-Basic") {
  return "Quorvane v" + version + "  |  " + file + (modified ? " *" : "");
}

// The message a failing call throws (the test fails when it does not throw).
template <class F>
std::string failure_of(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  ADD_FAILURE() << "expected a failure";
  return "";
}

}  // namespace

class FileCommands : public FileDialogTest {
 protected:
  // Everything a failed or cancelled command must leave as it was.
  struct Snapshot {
    const Project* project;
    std::string bytes;
    bool dirty;
    std::optional<std::string> file;
    std::string title, status;
    std::optional<std::string> selected;
    std::vector<std::pair<std::string, std::string>> widgets;  // id, live path
    bool operator==(const Snapshot&) const = default;
  };
  Snapshot snapshot() {
    Snapshot s{app->project.get(), dump_project(*app->project), app->dirty, app->current_file, title(),
               status_text(), app->editor->selected_id, {}};
    for (const auto& e : app->project->elements) {
      std::string path = live(e->id);
      EXPECT_EQ(tcl({"winfo", "exists", path}), "1");
      s.widgets.emplace_back(e->id, path);
    }
    return s;
  }

  void expect_prompt(const Call& call) { expect_box(call, "yesnocancel", "question", "Unsaved changes", "Save changes?"); }
  void expect_save_chooser(const Call& call) {
    expect_chooser(call, "tk_getSaveFile", "Save Quorvane project", ".json", PROJECT_TYPES);
  }
  void expect_open_chooser(const Call& call) {
    expect_chooser(call, "tk_getOpenFile", "Open Quorvane project", "", PROJECT_TYPES);
  }

  // Types into an inspector field and presses Return.
  void commit(const std::string& key, const std::string& text) {
    std::string e = app->inspector->entry_path(key);
    tcl({"focus", "-force", e});
    update();
    tcl({e, "delete", 0, "end"});
    tcl({e, "insert", 0, text});
    tcl({"event", "generate", e, "<Return>"});
    update();
  }

  // Places an element and saves the project to path through Save As.
  void place_and_save(const std::string& path) {
    click_surface(20, 20);
    answer({path});
    invoke("file", "Save As...");
    ASSERT_FALSE(app->dirty);
    take_calls();
  }
};

TEST_F(FileCommands, NewAsksOnlyWhenModifiedKeepsTheThemeAndIdsGoOn) {
  // Unmodified: no question.
  app->project->theme = "light";
  const Project* before = app->project.get();
  invoke("file", "New");
  EXPECT_TRUE(take_calls().empty());
  EXPECT_NE(app->project.get(), before);
  EXPECT_EQ(app->project->theme, "light");
  EXPECT_EQ(app->project->title, "Quorvane Project");
  EXPECT_EQ(title(), title_for("untitled.json", false));
  EXPECT_EQ(status_text(), "New project");

  // Modified, answer No: the changes go without a save.
  for (int x : {20, 200, 400}) click_surface(x, 20);
  ASSERT_EQ(app->project->elements.back()->id, "w0003");
  answer({"no"});
  invoke("file", "New");
  auto calls = take_calls();
  ASSERT_EQ(calls.size(), 1u);
  expect_prompt(calls[0]);
  EXPECT_TRUE(app->project->elements.empty());
  EXPECT_TRUE(app->editor->widget_map.empty());
  // Only the window's edge is left on the surface.
  EXPECT_EQ(tcl({"winfo", "children", app->editor->surface}), app->editor->edge_right + " " + app->editor->edge_bottom);
  EXPECT_FALSE(app->dirty);
  EXPECT_FALSE(app->current_file.has_value());
  EXPECT_EQ(app->project->theme, "light");
  EXPECT_EQ(title(), title_for("untitled.json", false));
  EXPECT_EQ(status_text(), "New project");
  EXPECT_EQ(tcl({app->inspector->info, "cget", "-text"}), "Select a widget to edit properties.");
  EXPECT_EQ(app->editor->project, app->project.get());
  EXPECT_TRUE(std::filesystem::is_empty(dir));

  click_surface(20, 20);
  EXPECT_EQ(app->project->elements.back()->id, "w0004");
}

TEST_F(FileCommands, NewAndOpenStopWhenTheSaveDoesNotHappen) {
  click_surface(20, 20);
  click_surface(200, 20);
  const std::string bad = unwritable("p.json");
  const std::string write_error = failure_of([&] { write_file_replace(bad, ""); });
  struct Case { const char* name; std::vector<std::string> answers; };
  const Case cases[] = {{"cancel", {"cancel"}}, {"yes, chooser cancelled", {"yes", ""}}, {"yes, save fails", {"yes", bad}}};
  for (const char* command : {"New", "Open..."}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(command) + ": " + c.name);
      app->current_file.reset();
      app->_refresh_title();
      Snapshot before = snapshot();
      for (const auto& a : c.answers) answer({a});
      invoke("file", command);
      auto calls = take_calls();
      ASSERT_EQ(calls.size(), c.answers.size() == 1 ? 1u : c.answers[1].empty() ? 2u : 3u);
      expect_prompt(calls[0]);
      if (calls.size() > 1) expect_save_chooser(calls[1]);
      if (calls.size() > 2) expect_box(calls[2], "ok", "error", "Save failed", write_error);
      Snapshot after = snapshot();
      // Save As keeps the chosen path even though the write failed; the title
      // is not refreshed by a failed save.
      if (calls.size() > 2) {
        EXPECT_EQ(after.file, bad);
        after.file = before.file;
      }
      EXPECT_EQ(after, before);
      EXPECT_TRUE(app->dirty);
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir));
}

TEST_F(FileCommands, OpenAfterNoOrASavedYesThenCancelledChooserChangesNothingElse) {
  click_surface(20, 20);
  // No: the chooser opens; cancelling it leaves the changes and the flag.
  Snapshot before = snapshot();
  answer({"no", ""});
  invoke("file", "Open...");
  auto calls = take_calls();
  ASSERT_EQ(calls.size(), 2u);
  expect_prompt(calls[0]);
  expect_open_chooser(calls[1]);
  EXPECT_EQ(snapshot(), before);

  // Yes with a current file: saved there without a chooser, then the open
  // chooser is cancelled.
  const std::string path = at("current.json");
  app->current_file = path;
  click_surface(200, 20);
  before = snapshot();
  answer({"yes", ""});
  invoke("file", "Open...");
  calls = take_calls();
  ASSERT_EQ(calls.size(), 2u);
  expect_prompt(calls[0]);
  expect_open_chooser(calls[1]);
  EXPECT_EQ(slurp(path), before.bytes);
  Snapshot after = snapshot();
  EXPECT_EQ(after.project, before.project);
  EXPECT_EQ(after.widgets, before.widgets);
  EXPECT_EQ(after.file, path);
  EXPECT_FALSE(after.dirty);
  EXPECT_EQ(after.title, title_for(path, false));
  EXPECT_EQ(after.status, "Saved: " + path);
}

TEST_F(FileCommands, OpenReplacesTheProjectAndIdsSkipThoseItCarries) {
  const std::string path = at("loaded.json");
  // No "version": files from before versions were written read as 0.1.0.
  spit(path, R"({"title": "Loaded", "theme": "light", "elements": [
    {"id": "w0001", "type": "Label", "x": 10, "y": 10, "props": {"text": "One"}},
    {"id": "w0002", "type": "Button", "x": 10, "y": 60},
    {"id": "w0003", "type": "Text", "x": 10, "y": 110, "w": 140, "h": 80}]})");
  const Project* before = app->project.get();
  answer({path});
  invoke("file", "Open...");
  auto calls = take_calls();
  ASSERT_EQ(calls.size(), 1u);  // unmodified: no question
  expect_open_chooser(calls[0]);
  EXPECT_NE(app->project.get(), before);
  EXPECT_EQ(app->editor->project, app->project.get());
  EXPECT_EQ(app->project->title, "Loaded");
  EXPECT_EQ(app->current_file, path);
  EXPECT_FALSE(app->dirty);
  EXPECT_EQ(title(), title_for(path, false, "0.1.0"));
  EXPECT_EQ(status_text(), "Opened: " + path);
  ASSERT_EQ(app->editor->widget_map.size(), 3u);
  EXPECT_EQ(tcl({live("w0001"), "cget", "-text"}), "One");
  EXPECT_EQ(place_info("w0003", "-y"), "110");
  EXPECT_EQ(place_info("w0003", "-width"), "140");
  // Opening applies no theme.
  EXPECT_EQ(tcl({app->editor->surface, "cget", "-background"}), app->t.surface);

  click_surface(300, 300);
  EXPECT_EQ(app->project->elements.back()->id, "w0004");
  EXPECT_EQ(title(), title_for(path, true, "0.1.0"));
}

TEST_F(FileCommands, OpenFailuresShowTheLoadersMessageAndChangeNothing) {
  place_and_save(at("before.json"));
  click_surface(200, 200);  // modified again, with a selection
  std::filesystem::create_directory(at("a-folder.json"));
  spit(at("broken.json"), "{\"title\": \"x\",");
  spit(at("dupes.json"), R"({"elements": [{"id": "w0001", "type": "Label"}, {"id": "w0001", "type": "Button"}]})");
  // Neither waits nor reads: a pipe without a writer, an endless device, a
  // file above the size limit.
  ASSERT_EQ(mkfifo(at("pipe.json").c_str(), 0600), 0);
  spit(at("huge.json"), "{}");
  std::filesystem::resize_file(at("huge.json"), MAX_PROJECT_FILE_BYTES + 1);
  const std::string names[] = {"broken.json", "dupes.json", "a-folder.json", "missing.json",
                               "pipe.json",   "huge.json",  "/dev/zero"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string path = name[0] == '/' ? name : at(name);
    const std::string message = failure_of([&] { load_project(path); });
    if (name == "dupes.json") EXPECT_NE(message.find("w0001"), std::string::npos) << message;
    Snapshot before = snapshot();
    answer({"no", path});
    invoke("file", "Open...");
    auto calls = take_calls();
    ASSERT_EQ(calls.size(), 3u);
    expect_prompt(calls[0]);
    expect_open_chooser(calls[1]);
    expect_box(calls[2], "ok", "error", "Open failed", message);
    EXPECT_EQ(snapshot(), before);
  }
}

TEST_F(FileCommands, SaveAsFailureKeepsTheChosenPathForTheNextSave) {
  const std::string first = at("first.json");
  click_surface(20, 20);
  answer({first});
  invoke("file", "Save As...");
  auto calls = take_calls();
  ASSERT_EQ(calls.size(), 1u);
  expect_save_chooser(calls[0]);
  EXPECT_EQ(slurp(first), dump_project(*app->project));
  EXPECT_EQ(title(), title_for(first, false));
  EXPECT_EQ(status_text(), "Saved: " + first);

  click_surface(200, 20);
  const std::string status = status_text();
  const std::string target = unwritable("second.json");
  const std::string message = failure_of([&] { write_file_replace(target, ""); });
  answer({target});
  invoke("file", "Save As...");
  calls = take_calls();
  ASSERT_EQ(calls.size(), 2u);
  expect_save_chooser(calls[0]);
  expect_box(calls[1], "ok", "error", "Save failed", message);
  EXPECT_EQ(app->current_file, target);
  EXPECT_TRUE(app->dirty);
  EXPECT_EQ(title(), title_for(first, true));
  EXPECT_EQ(status_text(), status);

  // Once the folder exists the next Save goes there without a chooser.
  std::filesystem::create_directory(dir + "/missing");
  invoke("file", "Save");
  EXPECT_TRUE(take_calls().empty());
  EXPECT_EQ(slurp(target), dump_project(*app->project));
  EXPECT_FALSE(app->dirty);
  EXPECT_EQ(title(), title_for(target, false));
  EXPECT_EQ(status_text(), "Saved: " + target);

  // Save writes also when nothing changed (the file is replaced).
  const auto written = file_stamp(target);
  tcl({app->status, "configure", "-text", "x"});
  invoke("file", "Save");
  EXPECT_TRUE(take_calls().empty());
  EXPECT_NE(file_stamp(target), written);
  EXPECT_EQ(slurp(target), dump_project(*app->project));
  EXPECT_EQ(status_text(), "Saved: " + target);

  // A cancelled Save As changes nothing.
  Snapshot before = snapshot();
  answer({""});
  invoke("file", "Save As...");
  EXPECT_EQ(take_calls().size(), 1u);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(FileCommands, RoundTripThroughSaveNewOpenGivesTheSameElementsAndWidgets) {
  pick("Button");
  click_surface(20, 20);
  commit("name", "Save btn");
  commit("command", "do it");
  commit("tags", "io main");
  pick("Label");
  click_surface(200, 100);
  commit("text", "Hello \u00e9\u4e16");
  commit("font", "Arial 12 bold");
  commit("x", "333");
  pick("Text");
  click_surface(40, 300);
  commit("text", "line 1\\nline 2");
  pick("Checkbutton");
  click_surface(400, 400);
  const std::string saved = dump_project(*app->project);
  std::map<std::string, std::string> classes;
  for (const auto& [id, lw] : app->editor->widget_map) classes[id] = tcl({"winfo", "class", lw.path});

  const std::string path = at("round.json");
  answer({path});
  invoke("file", "Save As...");
  EXPECT_EQ(slurp(path), saved);
  invoke("file", "New");
  ASSERT_TRUE(app->project->elements.empty());
  answer({path});
  invoke("file", "Open...");
  EXPECT_EQ(status_text(), "Opened: " + path);
  EXPECT_EQ(dump_project(*app->project), saved);
  ASSERT_EQ(app->editor->widget_map.size(), classes.size());
  for (const auto& e : app->project->elements) {
    SCOPED_TRACE(e->id);
    EXPECT_EQ(tcl({"winfo", "class", live(e->id)}), classes.at(e->id));
    EXPECT_EQ(place_info(e->id, "-x"), std::to_string(e->x));
    EXPECT_EQ(place_info(e->id, "-y"), std::to_string(e->y));
    EXPECT_EQ(place_info(e->id, "-width"), std::to_string(e->w));
    EXPECT_EQ(place_info(e->id, "-height"), std::to_string(e->h));
  }
  EXPECT_EQ(tcl({live("w0002"), "cget", "-text"}), "Hello \u00e9\u4e16");
  EXPECT_EQ(place_info("w0002", "-x"), "333");
}

// A dialog stand-in that, before answering, opens a window of its own with a
// local grab and presses Delete in its focused entry, as a user would in the
// name field of a real chooser.
TEST_F(FileCommands, DeleteInsideChoosersAndMessageBoxesDeletesTheSelectedElement) {
  tcl_script(R"(
    proc ::press_delete_in_dialog {} {
      toplevel .fakedlg
      ttk::entry .fakedlg.name
      pack .fakedlg.name
      .fakedlg.name insert 0 abc
      .fakedlg.name icursor 0
      for {set i 0} {$i < 200 && ![winfo viewable .fakedlg.name]} {incr i} { update; after 10 }
      grab .fakedlg
      focus -force .fakedlg.name
      update
      event generate .fakedlg.name <KeyPress> -keysym Delete
      update
      set ::fake_entry_text [.fakedlg.name get]
      destroy .fakedlg
    }
    foreach cmd {tk_messageBox tk_getOpenFile tk_getSaveFile} {
      rename ::$cmd ::recording_$cmd
      proc ::$cmd {args} [string map [list CMD $cmd] {
        if {[info exists ::delete_in] && $::delete_in eq "CMD"} { unset ::delete_in; ::press_delete_in_dialog }
        return [::recording_CMD {*}$args]
      }]
    }
  )");
  struct Case { const char* dialog; const char* command; std::vector<std::string> answers; };
  const Case cases[] = {
      {"tk_messageBox", "New", {"cancel"}},
      {"tk_getOpenFile", "Open...", {"no", ""}},
      {"tk_getSaveFile", "Save As...", {""}},
  };
  click_surface(400, 400);  // stays throughout
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dialog);
    click_surface(20, 20);
    ASSERT_EQ(app->project->elements.size(), 2u);
    std::string selected = app->editor->selected_id.value();
    std::string path = live(selected);
    tcl({"set", "::delete_in", c.dialog});
    for (const auto& a : c.answers) answer({a});
    invoke("file", c.command);
    EXPECT_EQ(commands(take_calls()).back(), c.dialog);
    EXPECT_EQ(tcl({"set", "::fake_entry_text"}), "bc");  // the entry's own Delete ran too
    EXPECT_EQ(app->project->elements.size(), 1u);
    EXPECT_FALSE(app->editor->get_elem(selected));
    EXPECT_EQ(tcl({"winfo", "exists", path}), "0");
    EXPECT_FALSE(app->editor->selected_id.has_value());
    EXPECT_EQ(status_text(), "No selection");
    EXPECT_TRUE(app->dirty);
  }
}

// ---- Quit and the window manager's close ---------------------------------------

namespace {

struct QuitCase {
  const char* name;
  bool modified;
  std::vector<std::string> answers;  // "@" stands for a writable path, "!" for one that is not
  std::vector<std::string> dialogs;
  bool quits;
};
void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }

const QuitCase QUIT_CASES[] = {
    {"Unmodified", false, {}, {}, true},
    {"Cancel", true, {"cancel"}, {"tk_messageBox"}, false},
    {"No", true, {"no"}, {"tk_messageBox"}, true},
    {"YesThenChooserCancelled", true, {"yes", ""}, {"tk_messageBox", "tk_getSaveFile"}, false},
    {"YesSaved", true, {"yes", "@"}, {"tk_messageBox", "tk_getSaveFile"}, true},
    {"YesSaveFails", true, {"yes", "!"}, {"tk_messageBox", "tk_getSaveFile", "tk_messageBox"}, false},
};

}  // namespace

class Quit : public FileCommands, public ::testing::WithParamInterface<std::tuple<bool, QuitCase>> {};

TEST_P(Quit, AsksAboutUnsavedChangesAndStaysUnlessAllowed) {
  const auto& [by_window_manager, c] = GetParam();
  if (c.modified) click_surface(20, 20);
  const std::string good = at("quit.json"), bad = unwritable("quit.json");
  for (const auto& a : c.answers) answer({a == "@" ? good : a == "!" ? bad : a});
  const std::string expected_bytes = dump_project(*app->project);
  if (by_window_manager) {
    std::string handler = tcl({"wm", "protocol", ".", "WM_DELETE_WINDOW"});
    ASSERT_FALSE(handler.empty());
    tcl({"uplevel", "#0", handler});
    update();
  } else {
    invoke("file", "Quit");
  }
  auto calls = take_calls();
  EXPECT_EQ(commands(calls), c.dialogs);
  if (!calls.empty()) expect_prompt(calls[0]);
  EXPECT_EQ(app->alive(), !c.quits);
  EXPECT_EQ(tk::main_window_count() > 0, !c.quits);
  const bool saved = std::filesystem::exists(good);
  EXPECT_EQ(saved, c.answers.size() > 1 && c.answers[1] == "@");
  if (saved) EXPECT_EQ(slurp(good), expected_bytes);
  if (!c.quits) {
    EXPECT_TRUE(app->dirty);
    EXPECT_EQ(app->project->elements.size(), 1u);
    EXPECT_EQ(title(), title_for("untitled.json", true));
  }
}

INSTANTIATE_TEST_SUITE_P(FileCommands, Quit, ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(QUIT_CASES)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "WindowClose" : "Menu") +
                                  std::get<1>(info.param).name;
                         });

// A file whose name is as long as the file system allows opens, saves and
// exports (the temporary file's name must fit as well).
TEST_F(FileCommands, LongestFileNamesOpenSaveAndExport) {
  const std::string path = at(std::string(245, 'p') + ".json");
  const std::string script = at(std::string(252, 's') + ".py");
  spit(path, R"({"title": "Long", "elements": [{"id": "w0001", "type": "Label"}]})");
  answer({path});
  invoke("file", "Open...");
  EXPECT_EQ(status_text(), "Opened: " + path);
  click_surface(300, 300);
  invoke("file", "Save");
  EXPECT_EQ(status_text(), "Saved: " + path);
  answer({path});
  invoke("file", "Save As...");
  EXPECT_EQ(status_text(), "Saved: " + path);
  EXPECT_EQ(load_project(path).elements.size(), 2u);
  answer({script});
  invoke("file", "Export Python...");
  EXPECT_EQ(status_text(), "Exported: " + script);
  for (const auto& c : take_calls()) EXPECT_NE(option(c, "-icon"), "error") << option(c, "-message");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 2);
}

// Opening thousands of elements takes seconds: the status line says how far
// it has come, and the windows are redrawn meanwhile without handling input.
TEST_F(FileCommands, LargeOpenShowsItsProgressOnTheStatusLine) {
  const size_t n = EditorSurface::PROGRESS_MIN_ELEMENTS + 500;
  std::string text = R"({"elements": [)";
  for (size_t i = 0; i < n; ++i)
    text += (i ? ", " : "") + std::string(R"({"id": "e)") + std::to_string(i) + R"(", "type": "Label"})";
  spit(at("large.json"), text + "]}");
  // Every status text and every `update` while the command runs.
  tcl_script(R"(
    set ::seen {}
    proc ::note_status {cmd args} {
      if {[lindex $cmd 1] eq "configure"} { lappend ::seen [list status [lindex $cmd 3]] }
    }
    proc ::note_update {cmd args} { lappend ::seen [list update {*}[lrange $cmd 1 end]] }
    trace add execution update enter ::note_update
  )");
  tcl({"trace", "add", "execution", app->status, "enter", "::note_status"});
  answer({at("large.json")});
  tcl({app->menubar + ".file", "invoke", "Open..."});
  tcl({"trace", "remove", "execution", app->status, "enter", "::note_status"});
  tcl_script("trace remove execution update enter ::note_update");
  std::vector<std::vector<std::string>> seen;
  for (auto& item : ip().call({"set", "::seen"}).elements(ip().raw())) {
    std::vector<std::string> words;
    for (auto& w : item.elements(ip().raw())) words.push_back(w.str());
    seen.push_back(words);
  }
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen[0], (std::vector<std::string>{"status", "No selection"}));
  EXPECT_EQ(seen[1], (std::vector<std::string>{"status", "Placing elements: 0 of " + std::to_string(n)}));
  EXPECT_EQ(seen[2], (std::vector<std::string>{"update", "idletasks"}));
  EXPECT_EQ(seen.back(), (std::vector<std::string>{"status", "Opened: " + at("large.json")}));
  // Later reports, if the machine is slow enough to make any, count up and
  // redraw only.
  size_t last = 0;
  for (size_t i = 3; i + 1 < seen.size(); ++i) {
    if (seen[i][0] == "update") {
      EXPECT_EQ(seen[i], (std::vector<std::string>{"update", "idletasks"}));
      continue;
    }
    size_t done = std::stoul(seen[i][1].substr(std::string("Placing elements: ").size()));
    EXPECT_GT(done, last);
    EXPECT_LE(done, n);
    last = done;
  }
  EXPECT_EQ(app->editor->widget_map.size(), n);
}

// Save asks before it overwrites a file that another program changed,
// replaced or deleted since this one last read or wrote it; No leaves the
// file and the unsaved project as they are. An unchanged file and a path
// just chosen in Save As get no question.
TEST_F(FileCommands, SaveAsksBeforeOverwritingAFileChangedOnDisk) {
  const std::string path = at("login.json");
  struct Case {
    const char* name;
    bool opened;  // read by Open (else written by Save As)
    std::function<void()> change;
    bool asks;
  };
  const std::string other = at("other.json");
  const Case cases[] = {
      {"unchanged after Open", true, [] {}, false},
      {"unchanged after Save", false, [] {}, false},
      {"edited after Open", true, [&] { spit(path, slurp(path) + " "); }, true},
      {"edited after Save", false, [&] { spit(path, "{}"); }, true},
      {"replaced by a copy of itself", true,
       [&] {
         spit(other, slurp(path));
         std::filesystem::rename(other, path);
       },
       true},
      {"deleted", false, [&] { std::filesystem::remove(path); }, true},
      // Same size, same inode, modification time put back (touch -r).
      {"rewritten in place with its time put back", true,
       [&] {
         struct stat before;
         ASSERT_EQ(stat(path.c_str(), &before), 0);
         std::string bytes = slurp(path);
         const size_t at = bytes.find("Quorvane");
         ASSERT_NE(at, std::string::npos);
         bytes[at] = 'X';
         std::fstream(path, std::ios::in | std::ios::out | std::ios::binary) << bytes;
         const timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
         struct stat after;
         ASSERT_EQ(stat(path.c_str(), &after), 0);
         ASSERT_EQ(after.st_ino, before.st_ino);
         ASSERT_EQ(after.st_size, before.st_size);
         ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
       },
       true},
  };
  for (const auto& c : cases) {
    for (const std::string answer_given : {"no", "yes"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + answer_given);
      if (c.opened) {
        place_and_save(path);
        app->dirty = true;  // Open asks nothing
        answer({"no", path});
        invoke("file", "Open...");
        ASSERT_EQ(app->current_file, path);
        take_calls();
      } else {
        place_and_save(path);
      }
      c.change();
      click_surface(300, 300);  // an unsaved change
      const bool existed = std::filesystem::exists(path);
      const std::string on_disk = existed ? slurp(path) : "";
      const std::string bytes = dump_project(*app->project);
      answer({answer_given});
      invoke("file", "Save");
      auto calls = take_calls();
      auto clean_up = [&] {
        std::filesystem::remove(path);
        app->dirty = false;
        invoke("file", "New");
        tcl({"set", "::dialog_answers", ""});
        take_calls();
      };
      if (!c.asks) {
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(slurp(path), bytes);
        EXPECT_FALSE(app->dirty);
        clean_up();
        break;  // no question: the answer does not matter
      }
      ASSERT_EQ(calls.size(), 1u);
      expect_box(calls[0], "yesno", "warning", "File changed on disk",
                 "login.json was changed on disk since it was opened. Overwrite it?");
      if (answer_given == "yes") {
        EXPECT_EQ(slurp(path), bytes);
        EXPECT_FALSE(app->dirty);
        EXPECT_EQ(status_text(), "Saved: " + path);
        // Written now: the next Save asks nothing.
        click_surface(400, 400);
        invoke("file", "Save");
        EXPECT_TRUE(take_calls().empty());
      } else {
        EXPECT_EQ(std::filesystem::exists(path), existed);
        if (existed) EXPECT_EQ(slurp(path), on_disk);
        EXPECT_TRUE(app->dirty);
        EXPECT_EQ(dump_project(*app->project), bytes);
        EXPECT_EQ(app->current_file, path);
      }
      clean_up();
    }
  }
}

// Save As to the path of a changed file, and New then Save As, ask nothing
// of their own: the chooser is the one that asks about replacing a file.
TEST_F(FileCommands, SaveAsAndNewForgetTheFileReadEarlier) {
  const std::string path = at("login.json");
  place_and_save(path);
  spit(path, "{}");
  click_surface(300, 300);
  answer({path});
  invoke("file", "Save As...");
  EXPECT_EQ(take_calls().size(), 1u);  // the chooser only
  EXPECT_EQ(slurp(path), dump_project(*app->project));

  invoke("file", "New");
  spit(path, "{}");
  click_surface(300, 300);
  answer({path});
  invoke("file", "Save");  // no file yet: Save As
  EXPECT_EQ(take_calls().size(), 1u);
  EXPECT_EQ(slurp(path), dump_project(*app->project));
}

// An edit that runs out of memory is refused whole (the element and its
// live widget as they were, the project not marked modified by it) and the
// status line says so; nothing goes to standard error only.
TEST_F(FileCommands, AnEditThatRunsOutOfMemoryIsRefusedWholeAndSaid) {
  click_surface(20, 20);
  commit("text", "Hello");
  const std::string id = app->project->elements.back()->id;
  app->dirty = false;
  const std::string before = dump_project(*app->project);
  const std::string x_before = place_info(id, "-x");
  editor_hooks::after_edit = [] { throw std::bad_alloc(); };
  for (const auto& [key, text] : std::vector<std::pair<std::string, std::string>>{{"text", "A text too large"}, {"x", "300"}}) {
    SCOPED_TRACE(key);
    commit(key, text);
    EXPECT_EQ(dump_project(*app->project), before);
    EXPECT_EQ(status_text(), "Not enough memory: the change of " + key + " was not made");
    EXPECT_FALSE(app->dirty);
  }
  editor_hooks::after_edit = nullptr;
  EXPECT_EQ(tcl({live(id), "cget", "-text"}), "Hello");
  EXPECT_EQ(place_info(id, "-x"), x_before);
  commit("text", "Kept");
  EXPECT_EQ(tcl({live(id), "cget", "-text"}), "Kept");
  EXPECT_TRUE(app->dirty);
}

// File names outside ASCII open and save whatever the system encoding
// (iso8859-1 is Tcl's under LANG unset or C, utf-8 under C.UTF-8 or a UTF-8
// locale): a chooser's answer names the file that Tcl's own `file` and
// `open` would, a name listed from the folder as well as one typed.
TEST_F(FileCommands, NonAsciiFileNamesInEverySystemEncoding) {
  struct SystemEncodingBack {
    tk::Interp& ip;
    std::string was;
    ~SystemEncodingBack() { ip.try_call({"encoding", "system", was}); }
  } back{ip(), tcl({"encoding", "system"})};
  for (const char* encoding : {"iso8859-1", "utf-8"}) {
    SCOPED_TRACE(encoding);
    tcl({"encoding", "system", encoding});
    const std::string folder = at(std::string("in-") + encoding);
    std::filesystem::create_directory(folder);
    spit(folder + "/caf\xC3\xA9.json", R"({"title": "Listed", "elements": []})");
    // The chooser lists the folder through the system encoding.
    const auto listed = ip().call({"glob", "-directory", folder, "caf*.json"}).elements(ip().raw());
    ASSERT_EQ(listed.size(), 1u);
    ip().call({"lappend", "::dialog_answers", listed[0]});
    invoke("file", "Open...");
    EXPECT_EQ(app->project->title, "Listed");
    // A typed name is saved where Tcl finds it, and opens again.
    const std::string typed = folder + "/na\xC3\xAFve.json";
    answer({typed});
    invoke("file", "Save As...");
    EXPECT_EQ(tcl({"file", "exists", typed}), "1");
    app->project->title = "Changed";
    answer({typed});
    invoke("file", "Open...");
    EXPECT_EQ(app->project->title, "Listed");
    for (const auto& c : take_calls()) EXPECT_NE(option(c, "-icon"), "error") << option(c, "-message");
  }
}
