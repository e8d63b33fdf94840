#include "ui/app.h"

#include <exception>
#include <new>
#include <string>

#include "core/export/script_names.h"
#include "core/project/file_io.h"
#include "ui/app_identity.h"
#include "ui/preview.h"
#include "ui/themes.h"
#include "ui/window_size.h"

namespace quorvane {

namespace {
const char* const ROOT = ".";
}

QuorvaneApp::QuorvaneApp() : ip_(tk::Interp::create_tk(APP_NAME)) {
  // Failures that reach Tcl's background error handler are written to
  // standard error; the event loop goes on.
  // The unwinding that ends the waits when the main window goes (_wait) is
  // no failure.
  commands_.push_back(ip_->create_command(
      [this](const tk::Args& args) {
        if (args.size() > 2 && tk::is_unwinding(tk::Obj(args.obj(2)))) return tk::Code::Ok;
        const std::string message = args.size() > 1 ? args.str(1) : std::string();
        tk::report_failure(message);
        // Running out of memory is said where the user looks, too.
        if (message == std::bad_alloc().what()) _set_status("Not enough memory: the last action was not carried out");
        return tk::Code::Ok;
      },
      "bgerror"));
  ip_->call({"interp", "alias", "", "::bgerror", "", commands_.back()});

  project = std::make_unique<Project>("Quorvane Project", "dark");
  dirty = false;
  current_file.reset();
  t = apply_theme(*ip_, ROOT, project->theme);
  ip_->call({"wm", "protocol", ROOT, "WM_DELETE_WINDOW", tk::Obj::list({_command([this] { quit(); }, "wm_close")})});
  _build_menubar();
  // Sized once the menu bar is there: it stands above the size given, and
  // the whole window has to fit on the screen.
  const WindowSize size = window_size(*ip_, ROOT, 1400, 900), least = window_size(*ip_, ROOT, 1100, 700);
  ip_->call({"wm", "geometry", ROOT, size.text()});
  ip_->call({"wm", "minsize", ROOT, least.w, least.h});
  _build_layout();
  _refresh_title();
  set_window_icon(*ip_);
  // A dialog waits in a nested loop for a variable or a window that the
  // destruction of the main window need not bring about (Tk's file chooser
  // waits for ever once its own clean-up fails): when the main window goes,
  // every wait still running is unwound, so that the commands return and the
  // program can end.
  tk::on_main_window_destroyed(ip_->raw(), [waits = waits_, raw = ip_->raw()] {
    waits->main_gone = true;
    if (waits->running > 0) tk::unwind_evaluations(raw);
  });
}

QuorvaneApp::~QuorvaneApp() {
  inspector.reset();
  editor.reset();
  palette.reset();
  for (const auto& c : commands_) ip_->delete_command(c);
}

std::string QuorvaneApp::_command(std::function<void()> fn, std::string_view hint) {
  std::string name = ip_->create_command(
      [fn = std::move(fn)](const tk::Args&) {
        fn();
        return tk::Code::Ok;
      },
      hint);
  commands_.push_back(name);
  return name;
}

bool QuorvaneApp::alive() const {
  try {
    return ip_->call({"winfo", "exists", ROOT}).str() == "1";
  } catch (const tk::TclError&) {
    return false;
  }
}

std::string QuorvaneApp::menu_path(std::string_view menu) const {
  std::string path = menubar + ".";
  for (char c : menu) path += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return path;
}

void QuorvaneApp::_build_layout() {
  ip_->call({"ttk::frame", ".content"});
  ip_->call({"pack", ".content", "-fill", "both", "-expand", 1});
  status = ".status";
  ip_->call({"ttk::label", status, "-text", "Ready", "-anchor", "w"});
  ip_->call({"pack", status, "-side", "bottom", "-fill", "x"});
  const std::string pw = ".content.panes";
  ip_->call({"ttk::panedwindow", pw, "-orient", "horizontal"});
  ip_->call({"pack", pw, "-fill", "both", "-expand", 1});

  palette = std::make_unique<PalettePanel>(
      *ip_, pw + ".palette", [this](const std::string& type) { _on_palette_pick(type); }, t);
  ip_->call({pw, "add", palette->path(), "-weight", 0});
  editor = std::make_unique<EditorSurface>(
      *ip_, pw + ".editor", project.get(), t, [this](const std::optional<std::string>& id) { _on_select(id); },
      [this](bool d) { _set_dirty(d); });
  ip_->call({pw, "add", editor->path(), "-weight", 1});
  // A rebuild of many elements takes seconds (Tk's cost per widget grows
  // with their number): the status line says how far it has come, and the
  // windows are redrawn meanwhile. Only idle work runs: no input is handled
  // half-way.
  editor->on_progress = [this](size_t done, size_t total) {
    _set_status("Placing elements: " + std::to_string(done) + " of " + std::to_string(total));
    ip_->try_call({"update", "idletasks"});
  };
  // After a drag the inspector and the status line show where the element
  // now stands, as after a selection, so that leaving one of the inspector's
  // fields commits that position, not the press's.
  editor->on_drag_end = [this](const std::string& id) {
    if (editor->get_elem(id)) _on_select(id);
  };
  inspector = std::make_unique<InspectorPanel>(
      *ip_, pw + ".inspector", t,
      [this](const std::string& key, const std::string& value) { _on_inspector_change(key, value); });
  inspector->on_out_of_memory = [this](const std::string& key) { _refuse_for_memory(key); };
  inspector->element_note = [this](const GUIElement& e) -> std::string {
    for (size_t i = 0; i < project->elements.size(); ++i)
      if (project->elements[i].get() == &e) return element_export_note(*project, i);
    return "";
  };
  ip_->call({pw, "add", inspector->path(), "-weight", 0});
  editor->set_palette_type(palette->get_selected());
}

void QuorvaneApp::_refresh_title() {
  std::string file = current_file && !current_file->empty() ? *current_file : "untitled.json";
  std::string title = "Quorvane v" + project->version + "  |  " + file + (dirty ? " *" : "");
  ip_->try_call({"wm", "title", ROOT, title});
}

void QuorvaneApp::_set_dirty(bool is_dirty) {
  if (is_dirty) dirty = true;
  _refresh_title();
  if (is_dirty) _note_change();
}

void QuorvaneApp::_set_status(std::string_view msg) {
  if (status.empty()) return;
  ip_->try_call({status, "configure", "-text", msg});  // a destroyed label refuses: nothing happens
}

void QuorvaneApp::_on_select(const std::optional<std::string>& eid) {
  ElementPtr elem;
  if (eid && !eid->empty()) elem = editor->get_elem(*eid);
  inspector->set_element(elem);
  if (elem)
    _set_status("Selected: " + elem->id + " (" + elem->type + ") @ " + std::to_string(elem->x) + "," +
                std::to_string(elem->y));
  else
    _set_status("No selection");
}

void QuorvaneApp::_on_palette_pick(const std::string& widget_type) {
  editor->set_palette_type(widget_type);
  _set_status("Palette: " + widget_type + " (click to place)");
}

void QuorvaneApp::_on_inspector_change(const std::string& key, const std::string& value) {
  if (!editor->selected_id || editor->selected_id->empty()) return;
  std::string id = *editor->selected_id;
  try {
    editor->update_element(id, key, value);
  } catch (const std::bad_alloc&) {
    _refuse_for_memory(key);
    return;
  }
  if (ElementPtr e = editor->get_elem(id)) inspector->set_element(e);
}

void QuorvaneApp::_refuse_for_memory(const std::string& key) {
  _set_status("Not enough memory: the change of " + key + " was not made");
  // The field shows the stored value again, not the refused text.
  try {
    if (editor->selected_id)
      if (ElementPtr e = editor->get_elem(*editor->selected_id)) inspector->set_element(e);
  } catch (const std::bad_alloc&) {
  }
}

void QuorvaneApp::quit() {
  if (!_maybe_save()) return;
  if (dirty) {
    // The user chose to drop the changes: nothing keeps them from now on.
    _drop_unsaved_work();
    dirty = false;
  }
  _hand_change_to_keeper();
  ip_->try_call({"destroy", ROOT});
}

void QuorvaneApp::run() {
  // Events go through the preview runner, which keeps the embedded toolkit's
  // callbacks callable once a preview has run.
  while (tk::main_window_count() > 0) preview::do_one_event();
}

bool QuorvaneApp::_attempt(const std::string& title, const std::function<std::string()>& out_of_memory,
                           const std::function<void()>& fn) {
  try {
    fn();
    return true;
  } catch (const std::bad_alloc&) {
    _show_error(title, out_of_memory());
  } catch (const std::exception& e) {
    _show_error(title, e.what());
  }
  return false;
}

bool QuorvaneApp::_attempt_on_file(const std::string& title, const char* verb, const std::string& path,
                                   const std::function<void()>& fn) {
  return _attempt(title, [&] { return out_of_memory_message(verb, path); }, fn);
}

namespace {
tk::Obj filetypes_obj(const QuorvaneApp::FileTypes& types) {
  std::vector<tk::Obj> items;
  for (const auto& [label, pattern] : types) items.push_back(tk::Obj::list({label, pattern}));
  return tk::Obj::list(items);
}
}  // namespace

std::string QuorvaneApp::_wait(const std::function<std::string()>& fn) {
  if (waits_->main_gone) return {};
  struct Running {
    Waits& w;
    explicit Running(Waits& w) : w(w) { ++w.running; }
    ~Running() { --w.running; }
  } running(*waits_);
  try {
    return preview::modal(fn);
  } catch (const tk::TclError&) {
    // Unwound, or the dialog's own clean-up refused by a destroyed
    // application: the main window is gone and nobody is left to answer.
    if (waits_->main_gone) return {};
    throw;
  }
}

std::string QuorvaneApp::_ask_open_file(const std::string& title, const FileTypes& filetypes) {
  const std::string chosen = _wait([&] {
    return with_sized_file_chooser(*ip_, ROOT, [&] {
      return ip_->call({"tk_getOpenFile", "-parent", ROOT, "-title", title, "-filetypes", filetypes_obj(filetypes)})
          .str();
    });
  });
  return tk::native_file_name(tk::to_tcl_utf(chosen));
}

std::string QuorvaneApp::_ask_save_file(const std::string& title, const std::string& defaultextension,
                                        const FileTypes& filetypes) {
  const std::string chosen = _wait([&] {
    return with_sized_file_chooser(*ip_, ROOT, [&] {
      return ip_->call({"tk_getSaveFile", "-parent", ROOT, "-title", title, "-defaultextension", defaultextension,
                        "-filetypes", filetypes_obj(filetypes)})
          .str();
    });
  });
  return tk::native_file_name(tk::to_tcl_utf(chosen));
}

std::string QuorvaneApp::_message_box(const std::string& type, const std::string& icon, const std::string& title,
                                      const std::string& message) {
  return _wait([&] {
    return ip_->call({"tk_messageBox", "-parent", ROOT, "-type", type, "-icon", icon, "-title", title, "-message",
                      message})
        .str();
  });
}

int run_main(const std::function<void(QuorvaneApp&)>& started) {
  std::unique_ptr<QuorvaneApp> app;
  try {
    app = std::make_unique<QuorvaneApp>();
    app->keep_work_when_ended();
    app->keep_copies_while_running();
    if (started) started(*app);
    app->offer_recovery_when_shown();
    app->run();
    app->_keep_work_at_end();
  } catch (const std::exception& e) {
    // Out of the event loop: the work is kept before the program ends.
    if (app) app->_keep_unsaved_work();
    tk::report_failure(e.what());
    return 1;
  }
  return 0;
}

}  // namespace quorvane
