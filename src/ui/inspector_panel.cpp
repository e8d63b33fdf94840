/*
 * Builds a form with one entry per inspector field and turns what the user does there into calls
 * of on_change. Each entry is tied to a Tcl variable: set_element writes the selected element's
 * texts into these variables, and _commit reads one back. Return, leaving a field and entering one
 * all arrive at a single Tcl command, told apart by an action word and the field's key. Filling
 * the variables commits nothing by itself, so the form can be refilled at any time.
 */
#include "ui/inspector_panel.h"

#include <new>

#include "core/text/text_rules.h"
#include "core/project/value_text.h"
#include "core/project/widget_kinds.h"
#include "ui/window_size.h"

namespace quorvane {

const std::vector<std::string> INSPECTOR_FIELDS = [] {
  std::vector<std::string> out;
  for (const InspectorField& f : INSPECTOR_FIELD_SPECS) out.emplace_back(f.key);
  return out;
}();

InspectorPanel::InspectorPanel(tk::Interp& interp, std::string path, const ThemeColours& theme_, ChangeFn on_change_)
    : theme(theme_), on_change(std::move(on_change_)), ip_(interp), path_(std::move(path)) {
  // Arguments 1 and 2 are the action and the field key that row puts into the bindings. Only
  // "leave" looks at typing_dropped_; the other actions clear it.
  cmd_ = ip_.create_command(
      [this](const tk::Args& a) {
        if (a.size() < 3) return tk::Code::Ok;
        std::string action = a.str(1), key = a.str(2);
        if (action == "leave") {
          // After drop_typing only what was typed since is committed.
          bool unchanged = false;
          // The focus may still be in an entry that drop_typing has refilled. If its text equals
          // the stored one, leaving commits nothing; with "40" stored and "45" typed since, the
          // texts differ and 45 is committed.
          if (typing_dropped_ && current) {
            try {
              unchanged = ip_.get_var(vars[key]) == inspector_text(*current, key);
            } catch (const std::bad_alloc&) {
              // _commit says so.
            }
          }
          if (!unchanged) _commit(key);
          return tk::Code::Ok;
        }
        typing_dropped_ = false;
        if (action == "commit") _commit(key);
        else _show_field_help(key);
        return tk::Code::Ok;  // the entry's own behaviour runs as usual
      },
      "inspector");

  ip_.call({"ttk::frame", path_});
  ip_.call({"ttk::label", path_ + ".title", "-text", "INSPECTOR", "-font",
            tk::Obj::list({"TkDefaultFont", 10, "bold"})});
  ip_.call({"pack", path_ + ".title", "-anchor", "w", "-padx", 10, "-pady", tk::Obj::list({10, 6})});
  form_ = path_ + ".form";
  ip_.call({"ttk::frame", form_});
  ip_.call({"pack", form_, "-fill", "both", "-expand", 1, "-padx", 10, "-pady", tk::Obj::list({0, 10})});
  _build_form();

  info = path_ + ".info";
  ip_.call({"ttk::label", info, "-text", "Select a widget to edit properties."});
  ip_.call({"pack", info, "-anchor", "w", "-padx", 10, "-pady", tk::Obj::list({0, 6})});
  field_help = path_ + ".help";
  ip_.call({"ttk::label", field_help, "-text", "Field help will appear here.", "-wraplength",
            scaled_pixels(ip_, path_, 260)});
  ip_.call({"pack", field_help, "-fill", "x", "-padx", 10, "-pady", tk::Obj::list({0, 10})});
}

// The command's callback captures this, so it must not outlive the object.
InspectorPanel::~InspectorPanel() { ip_.delete_command(cmd_); }

// The entry's path must keep the shape form_.key.e, because entry_path builds it again from the
// key. The variable is an element of a global Tcl array; vars keeps its full name for later reads
// and writes.
void InspectorPanel::row(const std::string& label, const std::string& key) {
  std::string r = form_ + "." + key;
  ip_.call({"ttk::frame", r});
  ip_.call({"pack", r, "-fill", "x", "-pady", 4});
  ip_.call({"ttk::label", r + ".l", "-text", label, "-width", 12});
  ip_.call({"pack", r + ".l", "-side", "left"});
  std::string var = "::quorvane_inspector(" + key + ")";
  ip_.set_var(var, "");
  std::string e = r + ".e";
  ip_.call({"ttk::entry", e, "-textvariable", var});
  ip_.call({"pack", e, "-side", "left", "-fill", "x", "-expand", 1});
  ip_.call({"bind", e, "<Return>", tk::Obj::list({cmd_, "commit", key})});
  ip_.call({"bind", e, "<FocusOut>", tk::Obj::list({cmd_, "leave", key})});
  ip_.call({"bind", e, "<FocusIn>", tk::Obj::list({cmd_, "help", key})});
  vars[key] = var;
}

void InspectorPanel::separator(int n) {
  std::string s = form_ + ".sep" + std::to_string(n);
  ip_.call({"ttk::separator", s, "-orient", "horizontal"});
  ip_.call({"pack", s, "-fill", "x", "-pady", 8});
}

void InspectorPanel::_build_form() {
  int separators = 0;
  for (const InspectorField& f : INSPECTOR_FIELD_SPECS) {
    std::string key(f.key);
    row(key, key);
    if (f.place.separator_after) separator(++separators);
  }
}

void InspectorPanel::set_element(const ElementPtr& elem) {
  current = elem;
  // When the new element has no note, the help label is reset only if a note stood before.
  // Otherwise a refill leaves the help of the field being edited in place.
  const bool had_note = !note_.empty();
  note_ = elem && element_note ? element_note(*elem) : "";
  if (!elem) {
    ip_.try_call({info, "configure", "-text", "Select a widget to edit properties."});
    for (const auto& key : INSPECTOR_FIELDS) ip_.set_var(vars[key], "");
    ip_.try_call({field_help, "configure", "-text", "Field help will appear here."});
    return;
  }
  ip_.try_call({info, "configure", "-text", "Editing: " + elem->id});
  for (const InspectorField& f : INSPECTOR_FIELD_SPECS)
    ip_.set_var(vars[std::string(f.key)], inspector_text(*elem, f.key));
  if (!note_.empty())
    ip_.try_call({field_help, "configure", "-text", note_});
  else if (had_note)
    ip_.try_call({field_help, "configure", "-text", "Field help will appear here."});
}

void InspectorPanel::_commit(const std::string& key) {
  if (!current) return;
  for (const InspectorField& f : INSPECTOR_FIELD_SPECS) {
    // Text typed into a read-only field never reaches on_change; the refill puts the stored value
    // back.
    if (f.key == key && f.place.read_only) {
      set_element(current);
      return;
    }
  }
  auto it = vars.find(key);
  if (it == vars.end()) return;
  std::string text;
  try {
    text = strip(ip_.get_var(it->second));
  } catch (const std::bad_alloc&) {
    // Refused whole, as an edit that fails for memory further on is.
    try {
      // The refill needs memory too. A second failure is swallowed so that on_out_of_memory is
      // still called.
      set_element(current);
    } catch (const std::bad_alloc&) {
    }
    if (on_out_of_memory) on_out_of_memory(key);
    return;
  }
  // The callback may change the selection, so current is tested again after it.
  if (on_change) on_change(key, text);
  // A value that the kind does not take is said so at once.
  if (current && property(key) && !widget_kind(current->type).takes.has(property(key)->id))
    _show_field_help(key);
}

void InspectorPanel::drop_typing() {
  set_element(current);
  typing_dropped_ = true;
}

void InspectorPanel::_show_field_help(const std::string& key) {
  // A help text "A" and a note "B" give "A B"; with an empty help only "B" is shown.
  std::string help = current ? element_field_help(*current, key) : field_description(key);
  if (!note_.empty()) help += help.empty() ? note_ : " " + note_;
  ip_.try_call({field_help, "configure", "-text", help});
}

}  // namespace quorvane
