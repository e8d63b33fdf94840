#include <string>
#include <vector>

#include "ui/app.h"
#include "ui/app_identity.h"
#include "ui/preview.h"
#include "ui/window_size.h"
#include "core/text_rules.h"

namespace quorvane {

namespace {

const char* const PRIORITIES[] = {"Low", "Normal", "High", "Critical"};

// ".props", or ".propsN" while an earlier dialog of that name still exists.
std::string free_dialog_path(tk::Interp& ip) {
  std::string path = ".props";
  for (int n = 2; ip.call({"winfo", "exists", path}).str() == "1"; ++n) path = ".props" + std::to_string(n);
  return path;
}

// Deletes the dialog's commands and, when it is still there, the dialog, on
// every way out of project_properties (exceptions included).
struct DialogGuard {
  tk::Interp& ip;
  std::string path;
  std::vector<std::string> commands;
  ~DialogGuard() {
    ip.try_call({"destroy", path});
    for (const auto& c : commands) ip.delete_command(c);
  }
};

}  // namespace

void QuorvaneApp::project_properties() {
  tk::Interp& ip = *ip_;
  const std::string dlg = free_dialog_path(ip);
  DialogGuard guard{ip, dlg, {}};

  ip.call({"toplevel", dlg, "-class", APP_CLASS});
  ip.call({"wm", "title", dlg, "Project Properties"});
  ip.call({"wm", "geometry", dlg, window_size(ip, dlg, 420, 450).text()});
  ip.call({"wm", "transient", dlg, "."});
  // A refused grab (another application holding one) leaves the dialog
  // usable; Save reads the project only when it runs.
  ip.try_call({"grab", "set", dlg});

  const std::string body = dlg + ".f";
  ip.call({"ttk::frame", body});
  ip.call({"pack", body, "-fill", "both", "-expand", 1, "-padx", 20, "-pady", 20});

  auto entry_row = [&](const char* key, const char* label) {
    const std::string row = body + "." + key;
    ip.call({"ttk::frame", row});
    ip.call({"pack", row, "-fill", "x", "-pady", 6});
    ip.call({"ttk::label", row + ".l", "-text", label, "-width", 14});
    ip.call({"pack", row + ".l", "-side", "left"});
    ip.call({"ttk::entry", row + ".e"});
    ip.call({"pack", row + ".e", "-side", "left", "-fill", "x", "-expand", 1});
    return row + ".e";
  };
  const std::string title_e = entry_row("title", "Project Name");
  const std::string author_e = entry_row("author", "Author");
  const std::string width_e = entry_row("width", "Width");
  const std::string height_e = entry_row("height", "Height");

  auto heading = [&](const char* key, const char* label) {
    ip.call({"ttk::label", body + "." + key, "-text", label});
    ip.call({"pack", body + "." + key, "-anchor", "w", "-pady", tk::Obj::list({12, 4})});
  };
  heading("priority_l", "Priority");
  const std::string priority_cb = body + ".priority";
  std::vector<tk::Obj> values(std::begin(PRIORITIES), std::end(PRIORITIES));
  ip.call({"ttk::combobox", priority_cb, "-values", tk::Obj::list(values), "-state", "readonly"});
  ip.call({"pack", priority_cb, "-fill", "x"});

  heading("description_l", "Description");
  const std::string description_t = body + ".description";
  // Its focus ring in the palette's text colour, on the frame's colour when
  // the box has no focus: the toolkit's black ring would not show on a dark
  // frame.
  ip.call({"text", description_t, "-height", 4, "-highlightcolor", t.fg, "-highlightbackground", t.panel});
  ip.call({"pack", description_t, "-fill", "x"});

  ip.call({title_e, "insert", 0, project->title});
  ip.call({author_e, "insert", 0, project->author});
  ip.call({width_e, "insert", 0, std::to_string(project->canvas_w)});
  ip.call({height_e, "insert", 0, std::to_string(project->canvas_h)});
  // `set` works on a read-only combobox and shows any text, also one that is
  // none of the values.
  ip.call({priority_cb, "set", project->priority});
  ip.call({description_t, "insert", "1.0", project->description});
  // The dialog opens ready for typing in its first field.
  ip.call({"focus", title_e});

  auto save = [&, this] {
    auto w = parse_whole_number(ip.call({width_e, "get"}).str());
    auto h = parse_whole_number(ip.call({height_e, "get"}).str());
    if (!w || !h) {
      _show_error("Invalid Dimensions", "Width and Height must be integers.");
      return;
    }
    // No window can be 0 or fewer pixels wide: the exported script would
    // fail on its geometry.
    if (*w < 1 || *h < 1) {
      _show_error("Invalid Dimensions", "Width and Height must be at least 1.");
      return;
    }
    // Everything is read before anything is stored.
    std::string title = strip(ip.call({title_e, "get"}).str());
    std::string author = strip(ip.call({author_e, "get"}).str());
    std::string priority = ip.call({priority_cb, "get"}).str();
    std::string description = strip(ip.call({description_t, "get", "1.0", "end"}).str());
    project->title = std::move(title);
    project->author = std::move(author);
    project->priority = std::move(priority);
    project->description = std::move(description);
    project->canvas_w = *w;
    project->canvas_h = *h;
    editor->project = project.get();
    editor->rebuild_from_project();
    _set_dirty(true);
    _refresh_title();
    ip.try_call({"destroy", dlg});
  };
  auto close = [&] { ip.try_call({"destroy", dlg}); };

  auto command = [&](std::function<void()> fn, const char* hint) {
    std::string name = ip.create_command(
        [fn = std::move(fn)](const tk::Args&) {
          fn();
          return tk::Code::Ok;
        },
        hint);
    guard.commands.push_back(name);
    return tk::Obj::list({name});
  };
  const tk::Obj save_cmd = command(save, "props_save");
  const tk::Obj cancel_cmd = command(close, "props_cancel");

  // Tab and Shift-Tab leave the description as they leave every other field
  // (the text class would insert a tab, or do nothing); Control-Tab inserts
  // the tab instead.
  const std::string keys_cmd = ip.create_command(
      [&ip](const tk::Args& a) {
        if (a.size() < 3) return tk::Code::Break;
        const std::string action = a.str(1), w = a.str(2);
        if (action == "tab")
          ip.call({"tk::TextInsert", w, "\t"});
        else
          ip.call({"tk::TabToWindow", ip.call({action == "next" ? "tk_focusNext" : "tk_focusPrev", w})});
        return tk::Code::Break;
      },
      "props_keys");
  guard.commands.push_back(keys_cmd);
  for (auto [event, action] : {std::pair{"<Tab>", "next"}, {"<Shift-Tab>", "prev"}, {"<<PrevWindow>>", "prev"},
                               {"<Control-Shift-Tab>", "prev"}, {"<Control-Tab>", "tab"}})
    ip.call({"bind", description_t, event, tk::Obj::list({keys_cmd, action, "%W"})});

  // Save is made first so that Tab reaches it before Cancel, in the order
  // the two stand; packing from the right puts Cancel at the edge.
  const std::string buttons = body + ".buttons";
  ip.call({"ttk::frame", buttons});
  ip.call({"pack", buttons, "-fill", "x", "-pady", tk::Obj::list({16, 0})});
  ip.call({"ttk::button", buttons + ".save", "-text", "Save", "-command", save_cmd});
  ip.call({"ttk::button", buttons + ".cancel", "-text", "Cancel", "-command", cancel_cmd});
  ip.call({"pack", buttons + ".cancel", "-side", "right", "-padx", 6});
  ip.call({"pack", buttons + ".save", "-side", "right"});
  ip.call({"wm", "protocol", dlg, "WM_DELETE_WINDOW", cancel_cmd});

  // The nested loop runs through the preview runner so that a Render View
  // preview's callbacks stay callable while the dialog is open; it ends also
  // when the main window goes.
  _wait([&] {
    if (ip.call({"winfo", "exists", dlg}).str() == "1") ip.call({"tkwait", "window", dlg});
    return std::string();
  });
}

}  // namespace quorvane
