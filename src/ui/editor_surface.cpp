#include "ui/editor_surface.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <new>
#include <vector>

#include "core/text/text_rules.h"
#include "core/project/value_text.h"
#include "core/project/widget_kinds.h"

namespace quorvane {

namespace {

// A property value as the toolkit takes it: text as it stands, a list as a
// Tcl list, anything else in its readable form.
tk::Obj tcl_value(const JsonValue& v) {
  if (v.is_array()) {
    std::vector<tk::Obj> items;
    for (const auto& item : v.as_array()) items.push_back(tcl_value(item));
    return tk::Obj::list(items);
  }
  return tk::Obj(value_text(v));
}

int clamp32(long long v) {
  return static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

EditorSurface::EditorSurface(tk::Interp& interp, std::string path, Project* project_, const ThemeColours& theme,
                             SelectFn on_select_, DirtyFn on_dirty_)
    : project(project_), t(theme), on_select(std::move(on_select_)), on_dirty(std::move(on_dirty_)),
      ip_(interp), path_(std::move(path)) {
  ip_.call({"ttk::frame", path_});
  surface = path_ + ".surface";
  ip_.call({"frame", surface, "-background", t.surface, "-highlightthickness", 1, "-highlightbackground",
            t.outline, "-highlightcolor", t.outline});
  ip_.call({"pack", surface, "-fill", "both", "-expand", 1, "-padx", 8, "-pady", 8});
  // Made before any live widget, and never raised, so they lie beneath all.
  edge_right = surface + ".window_right";
  edge_bottom = surface + ".window_bottom";
  for (const std::string& edge : {edge_right, edge_bottom})
    ip_.call({"frame", edge, "-background", t.fg_dim, "-borderwidth", 0, "-highlightthickness", 0, "-takefocus", 0});
  _place_edge();

  surface_cmd_ = ip_.create_command(
      [this](const tk::Args& a) {
        _on_surface_click(static_cast<int>(a.integer(1)), static_cast<int>(a.integer(2)));
        return tk::Code::Ok;
      },
      "surface_click");
  ip_.call({"bind", surface, "<Button-1>", tk::Obj::list({surface_cmd_, "%x", "%y"})});

  delete_cmd_ = ip_.create_command(
      [this](const tk::Args&) {
        _delete_selected();
        return tk::Code::Ok;
      },
      "delete_selected");
  ip_.call({"bind", "all", "<Delete>", tk::Obj::list({delete_cmd_})});

  // One command serves every live widget, bound once on a binding tag that
  // every live widget carries first: args are the action, the widget's path
  // and the pointer position relative to the widget. Bindings on the widgets
  // themselves would make each destroy walk every binding of every widget
  // (Tk clears its binding lookup tables per window).
  widget_cmd_ = ip_.create_command(
      [this](const tk::Args& a) {
        if (a.size() < 5) return tk::Code::Break;
        auto it = token_ids_.find(_token_of(a.str(2)));
        if (it == token_ids_.end()) return tk::Code::Break;
        std::string id = it->second;  // a copy: handlers may erase the entry
        std::string action = a.str(1);
        int x = static_cast<int>(a.integer(3)), y = static_cast<int>(a.integer(4));
        if (action == "press") return _on_widget_click(x, y, id);
        if (action == "motion") return _on_widget_drag(x, y, id);
        return _on_widget_release(id);
      },
      "live");
  live_tag_ = widget_cmd_;  // a unique name of ours, never a window path
  for (auto [event, action] : {std::pair{"<Button-1>", "press"}, {"<B1-Motion>", "motion"},
                               {"<ButtonRelease-1>", "release"}})
    ip_.call({"bind", live_tag_, event, tk::Obj::list({widget_cmd_, action, "%W", "%x", "%y"})});
  toplevel_ = ip_.call({"winfo", "toplevel", surface}).str();
  _reindex();
}

EditorSurface::~EditorSurface() {
  ip_.delete_command(surface_cmd_);
  ip_.delete_command(delete_cmd_);
  ip_.delete_command(widget_cmd_);
}

void EditorSurface::_reindex() {
  index_.clear();
  if (!project) return;
  index_.reserve(project->elements.size());
  for (const auto& e : project->elements) _index_add(e);
}

void EditorSurface::_index_add(const ElementPtr& e) {
  auto [it, fresh] = index_.try_emplace(e->id, IndexEntry{e, 0});  // keeps the first
  ++it->second.count;
}

ElementPtr EditorSurface::get_elem(std::string_view id) const {
  auto it = index_.find(std::string(id));
  return it == index_.end() ? nullptr : it->second.first;
}

int EditorSurface::_snap(long long value) const {
  if (!grid_enabled || grid_size <= 0) return clamp32(value);
  long long g = grid_size;
  long long q = value >= 0 ? value / g : -((-value + g - 1) / g);  // floor division
  long long r = value - q * g;
  if (2 * r > g || (2 * r == g && (q % 2 != 0))) ++q;  // half goes to the even quotient
  long long snapped = q * g;
  if (snapped > INT32_MAX) snapped = (INT32_MAX / g) * g;
  if (snapped < INT32_MIN) snapped = (INT32_MIN / g) * g;
  return static_cast<int>(snapped);
}

JsonObject EditorSurface::_default_props_for(std::string_view type) { return default_props_of(type); }

// ---- live widgets ----------------------------------------------------------------

long EditorSurface::_token_of(std::string_view path) const {
  std::string_view prefix = surface;
  if (path.size() <= prefix.size() + 2 || path.substr(0, prefix.size()) != prefix ||
      path.substr(prefix.size(), 2) != ".e")
    return 0;
  long token = 0;
  for (char c : path.substr(prefix.size() + 2)) {
    if (c < '0' || c > '9' || token > 100000000000L) return 0;
    token = token * 10 + (c - '0');
  }
  return token;
}

std::string EditorSurface::_instantiate_widget(const GUIElement& e, long token) {
  std::string p = surface + ".e" + std::to_string(token);
  const WidgetKind& kind = widget_kind(e.type);
  // -takefocus 0 keeps every kind out of Tab traversal (tk_focusNext reads
  // it before anything else), so no live widget ever has the keyboard focus.
  std::vector<tk::Obj> words{kind.tk_command, p};
  if (kind.shows_type_name) words.insert(words.end(), {"-text", e.type});
  if (kind.tk_panel_background) words.insert(words.end(), {"-background", t.panel});
  for (const KindOption& o : kind.tk_options) words.insert(words.end(), {o.name, o.value});
  words.insert(words.end(), {"-takefocus", 0});
  if (kind.tk_edge_ring)
    words.insert(words.end(), {"-highlightthickness", 1, "-highlightbackground", t.fg_dim, "-highlightcolor", t.fg_dim});
  if (kind.tk_own_variable) words.insert(words.end(), {"-variable", "::quorvane::radio" + std::to_string(token)});
  ip_.call(words);
  return p;
}

void EditorSurface::_place(const LiveWidget& lw, const GUIElement& e) {
  // Tk refuses nothing here for whole numbers; sizes the X server cannot show
  // are survived by the X error guard.
  ip_.try_call({"place", lw.path, "-x", e.x, "-y", e.y, "-width", e.w, "-height", e.h});
}

void EditorSurface::_place_edge() {
  if (!project || project->canvas_w < 1 || project->canvas_h < 1) {
    for (const std::string& edge : {edge_right, edge_bottom}) ip_.try_call({"place", "forget", edge});
    return;
  }
  // The lines meet at (canvas_w, canvas_h): each is one pixel longer than
  // its side.
  const long long w = project->canvas_w, h = project->canvas_h;
  ip_.try_call({"place", edge_right, "-x", clamp32(w), "-y", 0, "-width", 1, "-height", clamp32(h + 1)});
  ip_.try_call({"place", edge_bottom, "-x", 0, "-y", clamp32(h), "-width", clamp32(w + 1), "-height", 1});
}

// Containers lie beneath every other kind, in element order among
// themselves: each new one goes just above the highest one before it, or
// just above the window's edge, which lies beneath everything.
void EditorSurface::_lay_beneath(const std::string& container_path) {
  ip_.try_call({"raise", container_path, top_container_.empty() ? edge_bottom : top_container_});
  top_container_ = container_path;
}

std::string EditorSurface::_top_container_path() const {
  if (!project) return "";
  for (auto it = project->elements.rbegin(); it != project->elements.rend(); ++it) {
    if (!widget_kind((*it)->type).container) continue;
    auto live = widget_map.find((*it)->id);
    if (live != widget_map.end()) return live->second.path;
  }
  return "";
}

void EditorSurface::_create_live_widget(const ElementPtr& elem) {
  const LiveWidget lw = _make_live(*elem, true);
  _place(lw, *elem);
  if (widget_kind(elem->type).container) _lay_beneath(lw.path);
}

EditorSurface::LiveWidget EditorSurface::_make_live(const GUIElement& elem, bool take_entry) {
  long token = ++next_token_;
  LiveWidget lw;
  lw.token = token;
  lw.path = _instantiate_widget(elem, token);
  lw.classic = widget_kind(elem.type).classic;
  lw.edge_ring = widget_kind(elem.type).tk_edge_ring;

  if (take_entry) {
    auto old = widget_map.find(elem.id);
    if (old != widget_map.end()) token_ids_.erase(old->second.token);  // the earlier widget stays unmapped
    widget_map[elem.id] = lw;
    token_ids_[token] = elem.id;
  }
  // Our tag first, so its "break" keeps button 1 from every later tag. The
  // widget's own path and class tags are left out: the class bindings are
  // all of a kind's own behaviour (hover colours, toggling on Space, typing,
  // pasting with button 2), and the surface shows only what the element
  // holds. The toplevel and `all` tags stay, so Delete and the
  // application-wide keys work as anywhere else.
  ip_.call({"bindtags", lw.path, tk::Obj::list({live_tag_, toplevel_, "all"})});
  _apply_props_to(lw.path, elem);
  return lw;
}

void EditorSurface::_apply_props_to_live(const GUIElement& e) {
  auto it = widget_map.find(e.id);
  if (it != widget_map.end()) _apply_props_to(it->second.path, e);
}

void EditorSurface::_apply_props_to(const std::string& w, const GUIElement& e) {
  const WidgetKind& kind = widget_kind(e.type);
  const KindText shows = kind.text;
  JsonValue field;
  for (const PropertySpec& p : PROPERTIES) {
    if (p.tk_option.empty() || !kind.takes.has(p.id)) continue;
    const JsonValue* v = property_value(e, p, field);
    if (p.kind->live == LiveForm::Shown) {
      tk::Obj text = v ? tcl_value(*v) : tk::Obj("");
      if (shows == KindText::Caption) {
        ip_.try_call({w, "configure", p.tk_option, text});
      } else if (shows == KindText::Body) {
        ip_.try_call({w, "delete", "1.0", "end"});
        ip_.try_call({w, "insert", "1.0", text});
      }
    } else if (p.kind->live == LiveForm::Option && v && v->truthy()) {
      ip_.try_call({w, "configure", p.tk_option, tcl_value(*v)});
    }
  }
}

void EditorSurface::_destroy_live(const LiveWidget& lw) {
  token_ids_.erase(lw.token);
  ip_.try_call({"destroy", lw.path});
}

// ---- selection -----------------------------------------------------------------------

void EditorSurface::_set_ring(const std::string& id, bool on) {
  auto it = widget_map.find(id);
  if (it == widget_map.end() || !it->second.classic) return;  // themed kinds have no ring
  if (on)
    ip_.try_call({it->second.path, "configure", "-highlightthickness", 2, "-highlightbackground", t.select});
  else if (it->second.edge_ring)
    ip_.try_call({it->second.path, "configure", "-highlightthickness", 1, "-highlightbackground", t.fg_dim});
  else
    ip_.try_call({it->second.path, "configure", "-highlightthickness", 0});
}

void EditorSurface::select(const std::optional<std::string>& eid) {
  selected_id = eid;
  // Only the widgets whose ring changes are touched.
  if (ringed_id_ && (!eid || *ringed_id_ != *eid)) _set_ring(*ringed_id_, false);
  ringed_id_.reset();
  if (eid) {
    _set_ring(*eid, true);
    ringed_id_ = eid;
  }
  if (on_select) on_select(eid);
}

// ---- placing, dragging, deleting ------------------------------------------------------

void EditorSurface::_on_surface_click(int x, int y) {
  add_element_at(std::max(0, x - 10), std::max(0, y - 10));
}

ElementPtr EditorSurface::add_element_at(int x, int y) {
  std::string type = mode_pick_type;
  std::string id = new_id("w");
  while (get_elem(id)) id = new_id("w");
  auto elem = std::make_shared<GUIElement>(id, type);
  elem->x = _snap(x);
  elem->y = _snap(y);
  const WidgetKind& kind = widget_kind(type);
  elem->w = kind.w;
  elem->h = kind.h;
  elem->props = _default_props_for(type);
  project->elements.push_back(elem);
  _index_add(elem);
  _create_live_widget(elem);
  select(id);
  if (on_dirty) on_dirty(true);
  return elem;
}

tk::Code EditorSurface::_on_widget_click(int x, int y, const std::string& id) {
  select(id);
  _dragging_id = id;
  _drag_moved = false;
  if (get_elem(id)) {
    _drag_offx = x;
    _drag_offy = y;
  }
  return tk::Code::Break;
}

tk::Code EditorSurface::_on_widget_drag(int x, int y, const std::string& id) {
  if (!_dragging_id || *_dragging_id != id) return tk::Code::Break;
  ElementPtr e = get_elem(id);
  auto it = widget_map.find(id);
  if (!e || it == widget_map.end()) return tk::Code::Break;
  long long nx = static_cast<long long>(e->x) + (x - _drag_offx);
  long long ny = static_cast<long long>(e->y) + (y - _drag_offy);
  e->x = _snap(std::max(0LL, nx));
  e->y = _snap(std::max(0LL, ny));
  _drag_moved = true;
  _place(it->second, *e);
  if (on_dirty) on_dirty(true);
  return tk::Code::Break;
}

tk::Code EditorSurface::_on_widget_release(const std::string& id) {
  const bool dragged = _dragging_id && *_dragging_id == id && _drag_moved;
  _dragging_id.reset();
  _drag_moved = false;
  if (dragged && on_drag_end) on_drag_end(id);
  return tk::Code::Break;
}

void EditorSurface::_delete_selected() {
  if (!selected_id || selected_id->empty()) return;
  std::string id = *selected_id;
  auto& els = project->elements;
  auto entry = index_.find(id);
  if (entry != index_.end() && entry->second.count == 1) {
    // The usual case, one element per id: found by pointer, without reading
    // every element.
    auto pos = std::find(els.begin(), els.end(), entry->second.first);
    if (pos != els.end()) els.erase(pos);
  } else {
    els.erase(std::remove_if(els.begin(), els.end(), [&](const ElementPtr& e) { return e->id == id; }), els.end());
  }
  if (entry != index_.end()) index_.erase(entry);
  auto it = widget_map.find(id);
  if (it != widget_map.end()) {
    LiveWidget lw = it->second;
    widget_map.erase(it);
    _destroy_live(lw);
    if (lw.path == top_container_) top_container_ = _top_container_path();
  }
  if (ringed_id_ && *ringed_id_ == id) ringed_id_.reset();
  selected_id.reset();
  if (on_select) on_select(std::nullopt);
  if (on_dirty) on_dirty(true);
}

// ---- edits ------------------------------------------------------------------------------

namespace editor_hooks {
std::function<void()> after_edit;
}

void EditorSurface::update_element(const std::string& id, const std::string& key, const std::string& value) {
  ElementPtr e = get_elem(id);
  if (!e) return;
  GUIElement before = *e;
  std::optional<Affects> affects;
  auto show = [&](Affects a) {
    if (a == Affects::Place) {
      auto it = widget_map.find(id);
      if (it != widget_map.end()) _place(it->second, *e);
    } else if (a == Affects::Relabel || a == Affects::Restyle) {
      _apply_props_to_live(*e);
    }
  };
  try {
    affects = edit_element(*e, key, value);
    if (!affects) return;
    if (editor_hooks::after_edit) editor_hooks::after_edit();
    show(*affects);
  } catch (const std::bad_alloc&) {
    // Refused whole: the element and its widget as they were.
    *e = std::move(before);
    try {
      if (affects) show(*affects);
    } catch (...) {
    }
    throw;
  }
  if (on_dirty) on_dirty(true);
}

// ---- clear and rebuild -----------------------------------------------------------------

void EditorSurface::clear() {
  // Every child of the surface goes, also a widget that lost its map entry.
  std::vector<tk::Obj> words{"destroy"};
  try {
    for (auto& child : ip_.call({"winfo", "children", surface}).elements(ip_.raw()))
      if (child.str() != edge_right && child.str() != edge_bottom) words.push_back(child);
  } catch (const tk::TclError&) {
  }
  if (words.size() > 1) ip_.try_call(words);
  widget_map.clear();
  token_ids_.clear();
  top_container_.clear();
  ringed_id_.reset();
  selected_id.reset();
  if (on_select) on_select(std::nullopt);
}

void EditorSurface::rebuild_from_project() {
  const size_t total = project ? project->elements.size() : 0;
  const bool report = on_progress && total >= PROGRESS_MIN_ELEMENTS;
  clear();
  _reindex();
  _place_edge();
  if (!project) return;
  const auto& els = project->elements;
  // A new child of the surface lies above all its siblings, so the order of
  // creation is the stacking order: containers first, in element order, then
  // every other kind in element order. The stack comes out as placing one by
  // one leaves it, and no widget is ever restacked.
  std::vector<size_t> order;
  order.reserve(total);
  for (int containers = 1; containers >= 0; --containers)
    for (size_t i = 0; i < total; ++i)
      if (widget_kind(els[i]->type).container == static_cast<bool>(containers)) order.push_back(i);
  // Of elements that share an id, the last in the list owns the map entry,
  // whichever of them is made last.
  std::unordered_map<std::string_view, size_t> last_of;
  if (index_.size() < total)
    for (size_t i = 0; i < total; ++i)
      if (index_.at(els[i]->id).count > 1) last_of[els[i]->id] = i;
  auto make = [&](size_t i) {
    const GUIElement& e = *els[i];
    auto last = last_of.find(e.id);
    LiveWidget lw = _make_live(e, last == last_of.end() || last->second == i);
    if (widget_kind(e.type).container) top_container_ = lw.path;
    return lw;
  };
  if (!report) {
    for (size_t i : order) _place(make(i), *els[i]);
    return;
  }
  on_progress(0, total);
  using Clock = std::chrono::steady_clock;
  // Each report's redraw does the drawing that is pending; once a second
  // keeps that within noise of a rebuild without reports.
  constexpr auto INTERVAL = std::chrono::milliseconds(1000);
  auto last = Clock::now();
  // The widgets are placed once all are made, so that no report's redraw
  // maps them (placing them as they come would map each at the next report).
  // A classic text keeps a 1 ms timer for its line heights that re-arms
  // itself while the text is mapped and a redraw of it is pending; thousands
  // of such timers take more than a millisecond a round, and the idle round
  // in which the redraws would run never comes. So no text may wait, mapped,
  // for a redraw in a later idle round: the redraws that the texts asked for
  // unmapped are run first, and each asks again once placed, behind the
  // placer's own call, so that it is drawn in the round that maps it.
  std::vector<LiveWidget> made;
  made.reserve(total);
  for (size_t k = 0; k < total; ++k) {
    made.push_back(make(order[k]));
    // The clock is read once per 256 widgets: a few microseconds in all.
    if ((k & 255) == 255 && Clock::now() - last >= INTERVAL) {
      on_progress(k + 1, total);
      last = Clock::now();
    }
  }
  ip_.try_call({"update", "idletasks"});
  for (size_t k = 0; k < total; ++k) {
    const GUIElement& e = *els[order[k]];
    _place(made[k], e);
    const WidgetKind& kind = widget_kind(e.type);
    if (kind.text != KindText::Body) continue;
    std::vector<tk::Obj> words{made[k].path, "configure"};
    for (const KindOption& o : kind.tk_options) words.insert(words.end(), {o.name, o.value});
    ip_.try_call(words);
  }
}

}  // namespace quorvane
