// The main window's menu as data: one row per entry, in menu order. The menu
// bar, the help's lines that name a menu entry, the exports' dialogs and the
// menu tests all read these rows.
//
// A row says what an entry shows and, for a command that writes a document,
// how it asks for the file and what it reports; what the entry runs in the
// windows is the ui layer's (ui/app_menu.cpp, by the row's name), so this
// pure library knows nothing of the windows.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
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

// A command that writes a document of the project to a file the user
// chooses: the save chooser (titled with the entry's label), the write under
// "Export failed", the status line and, for some, a box that says it is done.
struct ExportSteps {
  std::string (*document)(const Project& project) = nullptr;  // none: the entry exports nothing
  std::string_view extension{};
  std::array<std::pair<std::string_view, std::string_view>, 2> file_types{};  // (label, pattern); label "": none
  std::string_view status{};  // followed by the path
  std::string_view done_title{}, done_message{};  // title "": no box
};

// An entry of a cascade, or a separator (a row with no label).
struct MenuRow {
  std::string_view menu;      // the cascade's label
  std::string_view label{};   // the entry's label
  std::string_view name{};    // the operation's name, also its Tcl command's
  HelpStep help{};
  ExportSteps exports{};

  bool separator() const { return label.empty(); }
  bool writes_document() const { return exports.document != nullptr; }
  // The label as a title or the help names it: without the "..." that says
  // a dialog follows.
  std::string_view title() const;
};

// Every row, in menu order.
std::span<const MenuRow> menu_rows();
// The entry of that operation; std::out_of_range when there is none.
const MenuRow& menu_row(std::string_view name);

// The cascades' labels in the order of their first row.
std::vector<std::string_view> menu_names();

// The help's line of an entry (without its line break).
std::string help_step_line(const MenuRow& row);

}  // namespace quorvane
