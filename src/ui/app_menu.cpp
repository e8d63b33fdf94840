// What each entry of the menu table runs: the main window's operation of the
// row's name. The rows themselves (labels, help steps, the exports' dialogs)
// are data in core/export/menu_commands.
#include <stdexcept>
#include <string>

#include "core/export/menu_commands.h"
#include "ui/app.h"

namespace quorvane {

namespace {

struct MenuAction {
  std::string_view name;  // the row's
  void (*run)(QuorvaneApp& app);
};

constexpr MenuAction MENU_ACTIONS[] = {
    {"file_new", [](QuorvaneApp& app) { app.file_new(); }},
    {"file_open", [](QuorvaneApp& app) { app.file_open(); }},
    {"file_save", [](QuorvaneApp& app) { app.file_save(); }},
    {"file_save_as", [](QuorvaneApp& app) { app.file_save_as(); }},
    {"file_export_python", [](QuorvaneApp& app) { app.file_export_python(); }},
    {"quit", [](QuorvaneApp& app) { app.quit(); }},
    {"project_properties", [](QuorvaneApp& app) { app.project_properties(); }},
    {"render_view", [](QuorvaneApp& app) { app.render_view(); }},
    {"export_gpt_text", [](QuorvaneApp& app) { app.export_gpt_text(); }},
    {"export_gpt_json", [](QuorvaneApp& app) { app.export_gpt_json(); }},
    {"open_help", [](QuorvaneApp& app) { app.open_help(); }},
};

void (*action_of(std::string_view name))(QuorvaneApp&) {
  for (const MenuAction& action : MENU_ACTIONS)
    if (action.name == name) return action.run;
  // A row without an operation is a fault of the program, found at start.
  throw std::logic_error("the menu entry " + std::string(name) + " runs no operation");
}

}  // namespace

void QuorvaneApp::_build_menubar() {
  menubar = ".menubar";
  ip_->call({"menu", menubar, "-tearoff", 0});
  ip_->call({".", "configure", "-menu", menubar});
  for (std::string_view name : menu_names()) {
    const std::string menu = menu_path(name);
    ip_->call({"menu", menu, "-tearoff", 0});
    ip_->call({menubar, "add", "cascade", "-label", name, "-menu", menu});
  }
  for (const MenuRow& row : menu_rows()) {
    const std::string menu = menu_path(row.menu);
    if (row.separator()) {
      ip_->call({menu, "add", "separator"});
      continue;
    }
    const tk::Obj command = tk::Obj::list({_command([this, run = action_of(row.name)] { run(*this); }, row.name)});
    ip_->call({menu, "add", "command", "-label", row.label, "-command", command});
  }
}

}  // namespace quorvane
