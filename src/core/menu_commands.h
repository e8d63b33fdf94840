// The main window's menu as data: one row per entry, in menu order. The menu
// bar, the help's lines that name a menu entry and the menu tests all read
// these rows; a new command is one row (and the operation it runs).
//
// Each row's `run` names the main window's operation. It is a generic
// lambda: only the menu bar, which hands it the main window, instantiates its
// body, so this pure library reads the rows' texts and knows nothing of the
// windows.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace quorvane {

struct Project;

// A line of the help's Getting Started text that tells where a command is:
// "{step}. Use {menu} → {label without its "..."} {purpose}."
struct HelpStep {
  int step = 0;  // 0: the help does not name the entry
  std::string_view purpose{};
};

template <class Run>
struct MenuCommand {
  std::string_view menu;   // the cascade's label
  std::string_view label;  // the entry's label
  std::string_view name;   // the operation's name, also its Tcl command's
  HelpStep help;
  Run run;  // run(main window)
};
// Written out for compilers without deduction from an aggregate's members
// (clang before 17).
template <class Run>
MenuCommand(std::string_view, std::string_view, std::string_view, HelpStep, Run) -> MenuCommand<Run>;

struct MenuSeparator {
  std::string_view menu;
};

inline constexpr auto MENU_COMMANDS = std::tuple{
    MenuCommand{"File", "New", "file_new", {}, [](auto& app) { app.file_new(); }},
    MenuCommand{"File", "Open...", "file_open", {}, [](auto& app) { app.file_open(); }},
    MenuCommand{"File", "Save", "file_save", {}, [](auto& app) { app.file_save(); }},
    MenuCommand{"File", "Save As...", "file_save_as", {}, [](auto& app) { app.file_save_as(); }},
    MenuSeparator{"File"},
    MenuCommand{"File", "Export Python...", "file_export_python", {7, "to generate code"},
                [](auto& app) { app.file_export_python(); }},
    MenuSeparator{"File"},
    MenuCommand{"File", "Quit", "quit", {}, [](auto& app) { app.quit(); }},
    MenuCommand{"Project", "Properties...", "project_properties", {}, [](auto& app) { app.project_properties(); }},
    MenuSeparator{"Project"},
    MenuCommand{"Project", "Render View", "render_view", {6, "to preview"}, [](auto& app) { app.render_view(); }},
    MenuSeparator{"Project"},
    MenuCommand{"Project", "Export GPT Context (Text)", "export_gpt_text", {},
                [](auto& app) { app.export_gpt_text(); }},
    MenuCommand{"Project", "Export GPT Context (JSON)", "export_gpt_json", {},
                [](auto& app) { app.export_gpt_json(); }},
    MenuCommand{"Help", "Help & Reference", "open_help", {}, [](auto& app) { app.open_help(); }},
};

// Calls f with every row, in menu order.
template <class F>
constexpr void for_each_menu_row(F&& f) {
  std::apply([&](const auto&... row) { (f(row), ...); }, MENU_COMMANDS);
}

// The cascades' labels in the order of their first row.
std::vector<std::string_view> menu_names();

// The help's line of an entry (without its line break).
std::string help_step_line(const HelpStep& step, std::string_view menu, std::string_view label);

// A command that writes a document of the project to a file the user
// chooses: the save chooser, the write under "Export failed", the status
// line and, for some, a box that says it is done.
struct FileExport {
  std::string_view chooser_title;
  std::string_view extension;
  std::array<std::pair<std::string_view, std::string_view>, 2> file_types;  // (label, pattern); label "": none
  std::string (*document)(const Project& project);
  std::string_view status;  // followed by the path
  std::string_view done_title{}, done_message{};  // title "": no box
};

extern const FileExport PYTHON_EXPORT;
extern const FileExport GPT_TEXT_EXPORT;
extern const FileExport GPT_JSON_EXPORT;

}  // namespace quorvane
