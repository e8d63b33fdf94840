// Export Python and the context exports, driven through their menu
// entries with scripted dialog answers.
#include <algorithm>
#include <filesystem>
#include <functional>

#include "core/export/context_export.h"
#include "core/project/file_io.h"
#include "core/export/generator.h"
#include "core/project/io_project.h"
#include "core/json/json.h"
#include "file_dialog_support.h"

using namespace quorvane;
using namespace quorvane::testing;

class ExportCommands : public FileDialogTest {
 protected:
  // A small design with an edited text, and a status text of our own.
  void design() {
    pick("Button");
    click_surface(20, 20);
    pick("Label");
    click_surface(200, 100);
    app->editor->update_element("w0002", "text", "H\u00e9llo \"x\"");
    app->project->elements[0]->tags = {"io", "main"};
    tcl({app->status, "configure", "-text", "before"});
  }
  // Gives the first Button a "command" that is not text.
  void break_command() { app->project->elements.at(0)->props.set("command", JsonValue(5)); }

  struct Unchanged {
    std::string bytes;
    bool dirty;
    std::optional<std::string> file;
  };
  Unchanged state() { return {dump_project(*app->project), app->dirty, app->current_file}; }
  void expect_state(const Unchanged& s) {
    EXPECT_EQ(dump_project(*app->project), s.bytes);
    EXPECT_EQ(app->dirty, s.dirty);
    EXPECT_EQ(app->current_file, s.file);
  }
};

TEST_F(ExportCommands, PythonCancelledWritesAndShowsNothing) {
  design();
  answer({""});
  invoke("file", "Export Python...");
  auto calls = take_calls();
  ASSERT_EQ(calls.size(), 1u);
  expect_chooser(calls[0], "tk_getSaveFile", "Export Python", ".py", {{"Python", "*.py"}, {"All files", "*.*"}});
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  EXPECT_EQ(status_text(), "before");
}

TEST_F(ExportCommands, PythonWritesTheGeneratedScript) {
  design();
  const Unchanged s = state();
  const std::string path = at("app.py");
  spit(path, "old content that is longer than nothing\n");
  answer({path});
  invoke("file", "Export Python...");
  auto calls = take_calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(slurp(path), export_python(*app->project, "App"));
  EXPECT_EQ(status_text(), "Exported: " + path);
  expect_box(calls[1], "ok", "info", "Export complete", "Python export generated successfully.");
  expect_state(s);
}

TEST_F(ExportCommands, PythonFailuresShowExportFailedAndLeaveFileAndStatus) {
  design();
  struct Case {
    const char* name;
    std::string path;
    std::function<void()> prepare;
    std::function<void()> failing;  // the same failure outside the command
  };
  const std::string existing = at("existing.py");
  const std::string missing = unwritable("app.py");
  const Case cases[] = {
      {"folder missing", missing, [] {}, [&] { write_file_replace(missing, ""); }},
      {"generator fails", existing, [&] { break_command(); }, [&] { export_python(*app->project, "App"); }},
      {"window size below 1", existing, [&] { app->project->canvas_w = -5; },
       [&] { export_python(*app->project, "App"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    spit(existing, "keep me");
    c.prepare();
    const Unchanged s = state();
    std::string message;
    try {
      c.failing();
      ADD_FAILURE() << "no failure";
    } catch (const std::exception& e) {
      message = e.what();
    }
    answer({c.path});
    invoke("file", "Export Python...");
    auto calls = take_calls();
    ASSERT_EQ(calls.size(), 2u);
    expect_box(calls[1], "ok", "error", "Export failed", message);
    EXPECT_EQ(status_text(), "before");
    EXPECT_EQ(slurp(existing), "keep me");
    EXPECT_FALSE(std::filesystem::exists(dir + "/missing"));
    expect_state(s);
  }
}

// A project file may hold a size no window can have: it opens as it is, and
// Export Python refuses it with the size and where to set it, writing nothing.
TEST_F(ExportCommands, PythonRefusesAWindowSizeBelowOneThatAFileBrought) {
  const std::string project_path = at("tiny.json");
  spit(project_path, "{\"title\": \"Tiny\", \"canvas_w\": -5, \"canvas_h\": 0}");
  answer({project_path});
  invoke("file", "Open...");
  ASSERT_EQ(take_calls().size(), 1u);  // the chooser, and no box
  EXPECT_EQ(app->project->canvas_w, -5);
  EXPECT_EQ(app->project->canvas_h, 0);
  EXPECT_EQ(status_text(), "Opened: " + project_path);
  const std::string script = at("tiny.py");
  answer({script});
  invoke("file", "Export Python...");
  auto calls = take_calls();
  ASSERT_EQ(calls.size(), 2u);
  expect_box(calls[1], "ok", "error", "Export failed",
             "The window size -5 x 0 is too small: Width and Height must be at least 1. Set them in Project > "
             "Properties.");
  EXPECT_FALSE(std::filesystem::exists(script));
  EXPECT_EQ(status_text(), "Opened: " + project_path);
  EXPECT_FALSE(app->dirty);
}

// ---- Context exports -------------------------------------------------------------

namespace {

struct ContextCase {
  const char* name;
  const char* label;
  const char* title;
  const char* extension;
  FileTypeList types;
  const char* status;
  std::function<std::string(const Project&)> document;
};
void PrintTo(const ContextCase& c, std::ostream* os) { *os << c.name; }

const ContextCase CONTEXT_CASES[] = {
    {"Text", "Export GPT Context (Text)", "Export GPT Context (Text)", ".txt", {{"Text File", "*.txt"}},
     "GPT text context exported: ", [](const Project& p) { return gpt_text_context(p); }},
    {"Json", "Export GPT Context (JSON)", "Export GPT Context (JSON)", ".json", {{"JSON File", "*.json"}},
     "GPT JSON context exported: ", [](const Project& p) { return dump_json(gpt_json_context(p)); }},
};

}  // namespace

class ContextExport : public ExportCommands, public ::testing::WithParamInterface<ContextCase> {
 protected:
  // Runs the menu entry with this answer; returns what went to standard error.
  std::string run(const std::string& answer_path) {
    answer({answer_path});
    ::testing::internal::CaptureStderr();
    // From the event loop, as a click runs it: a failure that escaped the
    // command would reach the background error handler.
    const std::string menu = app->menubar + ".project";
    tcl({"after", 0, tk::Obj::list({menu, "invoke", tcl({menu, "index", GetParam().label})})});
    update();
    return ::testing::internal::GetCapturedStderr();
  }
  void expect_only_chooser() {
    auto calls = take_calls();
    ASSERT_EQ(calls.size(), 1u);
    const auto& c = GetParam();
    expect_chooser(calls[0], "tk_getSaveFile", c.title, c.extension, c.types);
  }
};

TEST_P(ContextExport, CancelledWritesNothing) {
  design();
  EXPECT_EQ(run(""), "");
  expect_only_chooser();
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  EXPECT_EQ(status_text(), "before");
}

TEST_P(ContextExport, WritesTheDocumentAndReportsOnTheStatusLine) {
  design();
  const Unchanged s = state();
  const std::string path = at("context.out");
  spit(path, std::string(10000, 'x'));
  EXPECT_EQ(run(path), "");
  expect_only_chooser();
  EXPECT_EQ(slurp(path), GetParam().document(*app->project));
  EXPECT_EQ(status_text(), GetParam().status + path);
  expect_state(s);
}

// A failure shows "Export failed" with the failure's own text, as Export
// Python does, writes nothing to standard error and leaves the status line,
// the project and any file at the path as they were.
TEST_P(ContextExport, FailuresShowExportFailedAndLeaveStatusAndFile) {
  design();
  struct Case {
    const char* name;
    std::string path;
    std::function<void()> prepare;
    std::function<void()> failing;  // the same failure outside the command
  };
  const std::string existing = at("existing.out");
  const std::string missing = unwritable("context.out");
  const std::string under_file = existing + "/context.out";  // a file stands where the folder should
  const bool is_text = std::string(GetParam().name) == "Text";
  std::vector<Case> cases = {
      {"folder missing", missing, [] {}, [&] { write_file_replace(missing, ""); }},
      {"folder is a file", under_file, [] {}, [&] { write_file_replace(under_file, ""); }},
  };
  // A Button "command" that is not text: the text context cannot be built,
  // so the file is never touched.
  if (is_text) cases.push_back({"document fails", existing, [&] { break_command(); }, [&] { gpt_text_context(*app->project); }});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    spit(existing, "keep me");
    c.prepare();
    const Unchanged s = state();
    std::string message;
    try {
      c.failing();
      ADD_FAILURE() << "no failure";
    } catch (const std::exception& e) {
      message = e.what();
    }
    EXPECT_EQ(run(c.path), "");
    auto calls = take_calls();
    ASSERT_EQ(calls.size(), 2u);
    expect_box(calls[1], "ok", "error", "Export failed", message);
    EXPECT_EQ(status_text(), "before");
    EXPECT_EQ(slurp(existing), "keep me");
    EXPECT_FALSE(std::filesystem::exists(dir + "/missing"));
    expect_state(s);
  }
  // The program goes on: the next export works.
  app->project->elements.at(0)->props.set("command", JsonValue("on_go"));
  const std::string path = at("next.out");
  EXPECT_EQ(run(path), "");
  EXPECT_EQ(status_text(), GetParam().status + path);
}

INSTANTIATE_TEST_SUITE_P(ExportCommands, ContextExport, ::testing::ValuesIn(CONTEXT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

// The JSON context writes a Button "command" that is not text as it is.
TEST_F(ExportCommands, JsonContextWritesANonTextCommandAsItIs) {
  design();
  break_command();
  const std::string path = at("context.json");
  spit(path, "keep me");
  answer({path});
  invoke("project", "Export GPT Context (JSON)");
  EXPECT_EQ(take_calls().size(), 1u);
  EXPECT_EQ(slurp(path), dump_json(gpt_json_context(*app->project)));
  EXPECT_NE(slurp(path).find("\"events\": [\n    5\n  ]"), std::string::npos);
}
