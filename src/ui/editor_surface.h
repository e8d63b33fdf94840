// The design surface: every element of the project as a live widget, placed
// by clicks, dragged on the grid, edited through update_element, deleted with
// the Delete key. The only writer of the project's element list.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/project/model.h"
#include "core/project/widget_kinds.h"
#include "core/project/themes_table.h"
#include "tk/tk.h"

namespace quorvane {

class EditorSurface {
 public:
  using SelectFn = std::function<void(const std::optional<std::string>&)>;
  using DirtyFn = std::function<void(bool)>;
  // How far a long rebuild has come: done of total elements have live widgets.
  using ProgressFn = std::function<void(size_t done, size_t total)>;
  // Rebuilds of at least this many elements report their progress.
  static constexpr size_t PROGRESS_MIN_ELEMENTS = 2000;

  struct LiveWidget {
    std::string path;
    long token = 0;        // the number in the widget's path, mapped to the id
    bool classic = false;  // classic text/frame: the only kinds with a highlight ring
    bool edge_ring = false;  // the ring is its edge when not selected
  };

  // Builds the editor frame at `path` (a ttk::frame) with its design surface.
  EditorSurface(tk::Interp& interp, std::string path, Project* project, const ThemeColours& theme,
                SelectFn on_select, DirtyFn on_dirty);
  ~EditorSurface();
  EditorSurface(const EditorSurface&) = delete;
  EditorSurface& operator=(const EditorSurface&) = delete;

  const std::string& path() const { return path_; }

  Project* project;
  ThemeColours t;
  SelectFn on_select;
  DirtyFn on_dirty;
  // Called when a rebuild of PROGRESS_MIN_ELEMENTS or more starts making
  // live widgets, and then about once a second until it ends.
  // Unset: nothing is reported.
  ProgressFn on_progress;
  // Called with the element's id when a drag ends: the button was released
  // after at least one move. Unset: nothing is reported.
  std::function<void(const std::string& id)> on_drag_end;
  std::optional<std::string> selected_id;
  std::unordered_map<std::string, LiveWidget> widget_map;
  std::string mode_pick_type{WIDGET_KINDS[0].type};  // the palette starts at its first kind
  std::string surface;  // path of the classic frame that holds the live widgets
  // The window's edge: two 1-pixel lines in the outline colour along
  // x = canvas_w and y = canvas_h, beneath every live widget. No element:
  // never selected, dragged or placed on.
  std::string edge_right, edge_bottom;
  std::optional<std::string> _dragging_id;
  int _drag_offx = 0;
  int _drag_offy = 0;
  bool _drag_moved = false;  // a move came since the press
  bool grid_enabled = true;
  int grid_size = 10;

  void set_palette_type(std::string widget_type) { mode_pick_type = std::move(widget_type); }
  // Destroys every live widget and reports no selection.
  void clear();
  // clear(), then one live widget per element in list order.
  void rebuild_from_project();
  // Places a new element of the palette type near (x, y); returns it.
  ElementPtr add_element_at(int x, int y);
  // The first element carrying id, or null.
  ElementPtr get_elem(std::string_view id) const;
  void select(const std::optional<std::string>& eid);
  void _delete_selected();
  // Applies one inspector edit; refused numbers change nothing. An edit
  // that runs out of memory is undone whole (element and live widget) and
  // the std::bad_alloc goes on to the caller.
  void update_element(const std::string& id, const std::string& key, const std::string& value);

  static JsonObject _default_props_for(std::string_view widget_type);
  void _create_live_widget(const ElementPtr& elem);
  std::string _instantiate_widget(const GUIElement& elem, long token);
  void _apply_props_to_live(const GUIElement& elem);
  void _on_surface_click(int x, int y);
  tk::Code _on_widget_click(int x, int y, const std::string& id);
  tk::Code _on_widget_drag(int x, int y, const std::string& id);
  tk::Code _on_widget_release(const std::string& id);
  int _snap(long long value) const;

 private:
  // Makes, binds and styles one live widget, unplaced; take_entry: it becomes
  // the element's entry in widget_map.
  LiveWidget _make_live(const GUIElement& elem, bool take_entry);
  void _apply_props_to(const std::string& path, const GUIElement& e);
  void _place(const LiveWidget& lw, const GUIElement& e);
  void _place_edge();
  void _lay_beneath(const std::string& container_path);
  std::string _top_container_path() const;
  void _set_ring(const std::string& id, bool on);
  void _destroy_live(const LiveWidget& lw);
  void _index_add(const ElementPtr& e);
  void _reindex();
  long _token_of(std::string_view path) const;  // 0 when path is no live widget's

  tk::Interp& ip_;
  std::string path_;
  std::string widget_cmd_;  // our command behind every live widget's bindings
  std::string live_tag_;    // the binding tag every live widget carries first
  std::string toplevel_;    // the surface's toplevel, for the widgets' tag lists
  std::string surface_cmd_;
  std::string delete_cmd_;
  long next_token_ = 0;
  std::unordered_map<long, std::string> token_ids_;
  // id -> first element carrying it and how many do, so lookups cost the
  // same at any size.
  struct IndexEntry {
    ElementPtr first;
    size_t count = 0;
  };
  std::unordered_map<std::string, IndexEntry> index_;
  std::optional<std::string> ringed_id_;
  // The live container highest in the stacking order, "" when there is none.
  std::string top_container_;
};

namespace editor_hooks {
// Run by update_element once the element holds the edit, before its live
// widget shows it (a test throws std::bad_alloc there).
extern std::function<void()> after_edit;
}  // namespace editor_hooks

}  // namespace quorvane
