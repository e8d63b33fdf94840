// The palette: one radio button per widget type; the choice is the type that
// the next click on the design surface places.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/project/themes_table.h"
#include "tk/tk.h"

namespace quorvane {

// (type, label shown), in palette order.
extern const std::vector<std::pair<std::string, std::string>> WIDGET_TYPES;

class PalettePanel {
 public:
  using PickFn = std::function<void(const std::string&)>;
  PalettePanel(tk::Interp& interp, std::string path, PickFn on_pick, const ThemeColours& theme);
  ~PalettePanel();
  PalettePanel(const PalettePanel&) = delete;
  PalettePanel& operator=(const PalettePanel&) = delete;

  const std::string& path() const { return path_; }
  // The type that the palette shows as chosen.
  std::string get_selected() const;
  void _picked();
  // Path of the radio button of a type (for tests and screenshots).
  std::string button_path(const std::string& type) const;

  PickFn on_pick;
  ThemeColours theme;
  std::string var;  // name of the Tk variable holding the chosen type

 private:
  tk::Interp& ip_;
  std::string path_;
  std::string cmd_;
};

}  // namespace quorvane
