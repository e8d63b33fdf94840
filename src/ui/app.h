// The main window: owner of the project, the modified flag and the current
// file; builds the menus, the panes and the status line, and runs the
// commands behind the menu entries.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/editor_surface.h"
#include "ui/inspector_panel.h"
#include "core/project/file_io.h"
#include "core/project/model.h"
#include "core/recovery/recovery_keeper.h"
#include "ui/palette_panel.h"
#include "core/project/themes_table.h"
#include "tk/tk.h"

namespace quorvane {

struct MenuRow;

class QuorvaneApp {
 public:
  // Starts Tk and builds the whole main window (needs a display).
  QuorvaneApp();
  ~QuorvaneApp();
  QuorvaneApp(const QuorvaneApp&) = delete;
  QuorvaneApp& operator=(const QuorvaneApp&) = delete;

  tk::Interp& interp() { return *ip_; }
  // Runs the event loop until no Tk main window is left in the thread.
  void run();
  // Whether the main window still exists.
  bool alive() const;

  std::unique_ptr<Project> project;
  bool dirty = false;
  std::optional<std::string> current_file;
  // current_file as this program last read or wrote it; none when it has not
  // done either at that path (a new project, a path just chosen in Save As).
  std::optional<FileStamp> disk_stamp;
  ThemeColours t;
  std::string status;  // path of the status label
  std::string menubar;
  // The path of a menu of the menu bar, by its label ("File": ".menubar.file").
  std::string menu_path(std::string_view menu) const;
  std::unique_ptr<PalettePanel> palette;
  std::unique_ptr<EditorSurface> editor;
  std::unique_ptr<InspectorPanel> inspector;

  void _on_select(const std::optional<std::string>& eid);
  void _set_dirty(bool is_dirty);
  void _refresh_title();
  void _set_status(std::string_view msg);
  void _on_palette_pick(const std::string& widget_type);
  void _on_inspector_change(const std::string& key, const std::string& value);
  // An edit of key refused for want of memory, wherever it failed: said on
  // the status line; the inspector shows the stored value again.
  void _refuse_for_memory(const std::string& key);
  // File, "Quit" and the window manager's close button.
  void quit();

  // File menu (app_files.cpp).
  bool _maybe_save();
  void file_new();
  void file_open();
  bool file_save();
  bool file_save_as();
  // Endings from outside and the recovery copies (app_recovery.cpp).
  // Makes SIGTERM, SIGHUP and SIGINT, and a lost X server, keep unsaved work
  // as a recovery copy before the process ends. Once per process.
  void keep_work_when_ended();
  // Writes the recovery copy when there are unsaved changes; a failure is
  // reported on standard error. Makes no Tk call.
  void _keep_unsaved_work() noexcept;
  // Keeps the recovery copy current while there are unsaved changes: a
  // moment after a change, at most once a second, from the idle event loop
  // (written by a worker thread). Once, before the event loop runs.
  void keep_copies_while_running();
  // A change was made: the copy is brought up to date soon.
  void _note_change();
  // A change not yet in the copy is handed to the keeper now. Called before
  // every step that holds the event loop (Save, Open, New, the exports,
  // Render View, Quit), so that a signal during the step, which the loop
  // cannot serve, still finds the latest edit kept.
  void _hand_change_to_keeper();
  // The work is saved, replaced or discarded: its copy goes.
  void _drop_recovery_copy();
  // The user chose to drop the unsaved changes: their copy goes, and none is
  // written again, however the program ends, until the next edit.
  void _drop_unsaved_work();
  // What the focused inspector field holds but has not committed yet is
  // committed, as leaving the field would.
  void _commit_pending_field();
  // The event loop has ended. Unsaved work that the user did not choose to
  // drop (the window destroyed from outside) is kept up to date in its copy,
  // which stays; without unsaved work no copy stays.
  void _keep_work_at_end() noexcept;
  // Offers each recovery copy, newest first (offer_recovery_when_shown: once
  // the main window shows).
  void offer_recovery();
  void offer_recovery_when_shown();
  // Shows loaded in place of the project (rebuilding the surface); when the
  // surface cannot show it, keeps the old project, shows "Open failed" and
  // gives false.
  bool _show_project(std::unique_ptr<Project>& loaded);
  // Exports (app_exports.cpp).
  void file_export_python();
  void export_gpt_text();
  void export_gpt_json();
  // Asks for the file, writes the entry's document there, reports it.
  void _export(const MenuRow& entry);
  // Project menu (app_properties.cpp, app_render.cpp) and Help (app_help.cpp).
  // What each menu entry runs is in app_menu.cpp.
  void project_properties();
  void render_view();
  void open_help();

  // Modal toolkit dialogs over the main window, called by name so that tests
  // can stand in Tcl procs for them. filetypes: (label, pattern) pairs. A
  // chosen file's name comes in the system encoding (tk::native_file_name);
  // one that the encoding cannot hold is refused (std::runtime_error).
  using FileTypes = std::vector<std::pair<std::string, std::string>>;
  std::string _ask_open_file(const std::string& title, const FileTypes& filetypes);
  std::string _ask_save_file(const std::string& title, const std::string& defaultextension,
                             const FileTypes& filetypes);
  // tk_messageBox; returns the answer ("ok", "yes", "no", "cancel").
  std::string _message_box(const std::string& type, const std::string& icon, const std::string& title,
                           const std::string& message);
  void _show_error(const std::string& title, const std::string& message) {
    _message_box("ok", "error", title, message);
  }
  // Runs fn; when it fails, shows an error box titled `title` whose text is
  // the failure's own (out_of_memory() for an allocation failure) and gives
  // false. The one place where a menu command catches.
  bool _attempt(const std::string& title, const std::function<std::string()>& out_of_memory,
                const std::function<void()>& fn);
  // The same for work on the file at path ("not enough memory to {verb} ...").
  bool _attempt_on_file(const std::string& title, const char* verb, const std::string& path,
                        const std::function<void()>& fn);

  // Runs fn, which waits in a nested event loop (a dialog, tkwait), through
  // the preview runner. The wait ends when the main window is destroyed
  // under it; the result is then "" (no answer), and so it is at once when
  // the main window is already gone.
  std::string _wait(const std::function<std::string()>& fn);

 private:
  void _build_menubar();
  void _build_layout();
  std::string _command(std::function<void()> fn, std::string_view hint);

  std::unique_ptr<tk::Interp> ip_;
  std::unique_ptr<RecoveryKeeper> keeper_;  // none: no copies kept while running
  bool work_dropped_ = false;  // the unsaved changes were dropped; no edit since
  struct CopyTimer;
  std::shared_ptr<CopyTimer> copy_timer_;
  std::vector<std::string> commands_;
  // Shared with the watch on the main window, which may fire while this
  // object is being destroyed.
  struct Waits {
    int running = 0;  // nested waits of _wait
    bool main_gone = false;
  };
  std::shared_ptr<Waits> waits_ = std::make_shared<Waits>();
};

// Builds the main window and runs the event loop until no Tk main window is
// left; `started` (for tests) runs once the window is built, before the loop.
int run_main(const std::function<void(QuorvaneApp&)>& started = {});

}  // namespace quorvane
