// The inspector: one row per inspector field, showing the selected element. It
// never changes an element itself; each committed field goes out through
// on_change(key, text).
#pragma once

#include <functional>
#include <map>
#include <string>

#include "core/project/model.h"
#include "core/project/themes_table.h"
#include "tk/tk.h"

namespace quorvane {

// Field keys in form order.
extern const std::vector<std::string> INSPECTOR_FIELDS;

class InspectorPanel {
 public:
  using ChangeFn = std::function<void(const std::string& key, const std::string& value)>;
  InspectorPanel(tk::Interp& interp, std::string path, const ThemeColours& theme, ChangeFn on_change);
  ~InspectorPanel();
  InspectorPanel(const InspectorPanel&) = delete;
  InspectorPanel& operator=(const InspectorPanel&) = delete;

  const std::string& path() const { return path_; }
  void set_element(const ElementPtr& elem);
  void _commit(const std::string& key);
  // What the fields hold uncommitted is dropped: they show the stored values
  // again, and leaving the field being typed in commits nothing until a
  // field is entered again.
  void drop_typing();
  void _show_field_help(const std::string& key);
  // Path of a field's entry (for tests).
  std::string entry_path(const std::string& key) const { return form_ + "." + key + ".e"; }

  ThemeColours theme;
  ChangeFn on_change;
  // Called with the field's key when its text cannot be read for want of
  // memory (the field then shows the stored value again).
  std::function<void(const std::string& key)> on_out_of_memory;
  // What the export makes of the element (its radio group, a name that
  // another element holds too), shown in the hint area when it is selected
  // and after each field's help; "" when there is nothing to tell.
  std::function<std::string(const GUIElement&)> element_note;
  ElementPtr current;
  std::map<std::string, std::string> vars;  // key -> Tk variable name
  std::string info;                         // path of the info label
  std::string field_help;                   // path of the field help label

 private:
  void _build_form();
  void row(const std::string& label, const std::string& key);
  void separator(int n);

  tk::Interp& ip_;
  std::string path_;
  std::string form_;
  std::string cmd_;
  bool typing_dropped_ = false;
  std::string note_;  // the current element's note  // since drop_typing, until a field is entered
};

}  // namespace quorvane
