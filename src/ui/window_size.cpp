#include "ui/window_size.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quorvane {

double density_factor(double dpi) {
  if (!(dpi >= 120)) return 1.0;  // also a density Tk could not tell
  // Tk derives the density from the screen's size in whole millimetres, so
  // a 192 dpi display reads as 191.99...: a hundredth of a quarter keeps
  // such a value on its step.
  return std::floor(dpi / 96 * 4 + 0.01) / 4;
}

namespace {

// The height of the menu bar that Tk shows above window's own area; 0
// without one. The bar is a clone of the -menu menu, of type "menubar", that
// works out its size only when idle: `yposition` makes it do so now.
long menubar_height(tk::Interp& ip, const std::string& window) {
  if (ip.call({"winfo", "toplevel", window}).str() != window) return 0;
  if (ip.call({window, "cget", "-menu"}).str().empty()) return 0;
  for (const tk::Obj& child : ip.call({"winfo", "children", window}).elements(ip.raw())) {
    if (ip.call({"winfo", "class", child}).str() != "Menu" || ip.call({child, "cget", "-type"}).str() != "menubar")
      continue;
    ip.call({child, "yposition", 0});
    return std::stol(ip.call({"winfo", "reqheight", child}).str());
  }
  return 0;
}

}  // namespace

WindowSize window_size(tk::Interp& ip, const std::string& window, long w, long h) {
  auto number = [&](const char* what) { return std::stol(ip.call({"winfo", what, window}).str()); };
  // `tk scaling` is in pixels per point, 72 points to the inch. Read without
  // the locale, which may write its decimal point otherwise.
  const std::string scaling = ip.call({"tk", "scaling", "-displayof", window}).str();
  double points = 0;
  std::from_chars(scaling.data(), scaling.data() + scaling.size(), points);
  const double factor = density_factor(points * 72);
  WindowSize s{static_cast<long>(std::floor(w * factor)), static_cast<long>(std::floor(h * factor))};
  s.w = std::max(1L, std::min(s.w, number("screenwidth")));
  s.h = std::max(1L, std::min(s.h, number("screenheight") - menubar_height(ip, window)));
  return s;
}

}  // namespace quorvane
