/*
 * Shows the placeable widget kinds as radio buttons that share one Tcl variable. A click makes Tk
 * set that variable and then run the panel's command, which reads the choice back and hands it to
 * on_pick. The variable is the only place where the choice is held.
 */
#include "ui/palette_panel.h"

#include "core/project/widget_kinds.h"

namespace quorvane {

// Kinds with an empty palette label get no button. A type's position in this list also numbers its
// button.
const std::vector<std::pair<std::string, std::string>> WIDGET_TYPES = [] {
  std::vector<std::pair<std::string, std::string>> out;
  for (const WidgetKind& k : WIDGET_KINDS)
    if (!k.palette_label.empty()) out.emplace_back(k.type, k.palette_label);
  return out;
}();

PalettePanel::PalettePanel(tk::Interp& interp, std::string path, PickFn on_pick_, const ThemeColours& theme_)
    : on_pick(std::move(on_pick_)), theme(theme_), ip_(interp), path_(std::move(path)) {
  var = "::quorvane_palette_type";
  // Preselects the first type without calling on_pick, so the receiver has to start at the same
  // type by itself.
  ip_.set_var(var, WIDGET_TYPES.front().first);
  cmd_ = ip_.create_command(
      [this](const tk::Args&) {
        _picked();
        return tk::Code::Ok;
      },
      "palette_pick");

  ip_.call({"ttk::frame", path_});
  ip_.call({"ttk::label", path_ + ".title", "-text", "PALETTE", "-font",
            tk::Obj::list({"TkDefaultFont", 10, "bold"})});
  ip_.call({"pack", path_ + ".title", "-anchor", "w", "-padx", 10, "-pady", tk::Obj::list({10, 6})});
  for (const auto& [type, label] : WIDGET_TYPES) {
    std::string b = button_path(type);
    ip_.call({"ttk::radiobutton", b, "-text", label, "-value", type, "-variable", var, "-command",
              tk::Obj::list({cmd_})});
    ip_.call({"pack", b, "-anchor", "w", "-padx", 12, "-pady", 2});
  }
  ip_.call({"ttk::label", path_ + ".hint", "-text",
            "Pick a widget, then click on the surface to place it.\nDrag to move."});
  ip_.call({"pack", path_ + ".hint", "-anchor", "w", "-padx", 10, "-pady", tk::Obj::list({10, 10})});
}

PalettePanel::~PalettePanel() { ip_.delete_command(cmd_); }

// The third type in the list has the path ending in ".rb2"; an unknown type gives "". The
// constructor names the buttons through this method, so both agree.
std::string PalettePanel::button_path(const std::string& type) const {
  for (size_t i = 0; i < WIDGET_TYPES.size(); ++i)
    if (WIDGET_TYPES[i].first == type) return path_ + ".rb" + std::to_string(i);
  return "";
}

std::string PalettePanel::get_selected() const { return ip_.get_var(var); }

void PalettePanel::_picked() {
  if (on_pick) on_pick(get_selected());
}

}  // namespace quorvane
