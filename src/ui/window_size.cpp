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

long winfo(tk::Interp& ip, const char* what, const std::string& window) {
  return std::stol(ip.call({"winfo", what, window}).str());
}

}  // namespace

double display_factor(tk::Interp& ip, const std::string& window) {
  // `tk scaling` is in pixels per point, 72 points to the inch. Read without
  // the locale, which may write its decimal point otherwise.
  const std::string scaling = ip.call({"tk", "scaling", "-displayof", window}).str();
  double points = 0;
  std::from_chars(scaling.data(), scaling.data() + scaling.size(), points);
  return density_factor(points * 72);
}

long scaled_pixels(tk::Interp& ip, const std::string& window, long px) {
  return std::lround(px * display_factor(ip, window));
}

WindowSize window_size(tk::Interp& ip, const std::string& window, long w, long h) {
  const double factor = display_factor(ip, window);
  WindowSize s{static_cast<long>(std::floor(w * factor)), static_cast<long>(std::floor(h * factor))};
  s.w = std::max(1L, std::min(s.w, winfo(ip, "screenwidth", window)));
  s.h = std::max(1L, std::min(s.h, winfo(ip, "screenheight", window) - menubar_height(ip, window)));
  return s;
}

std::string with_sized_file_chooser(tk::Interp& ip, const std::string& parent,
                                    const std::function<std::string()>& open) {
  if (display_factor(ip, parent) <= 1) return open();
  // Tk's chooser is a toplevel of this known path, made (or, once made, kept
  // withdrawn between openings) before it is placed over its parent. Placing
  // it first lets pending idle work run, and with it this sizing: the chooser
  // then exists and is not yet shown, and Tk centres it by the size it asks
  // for, which is the size set here.
  const std::string dialog = (parent == "." ? "" : parent) + ".__tk_filedialog";
  const std::string size_cmd = ip.create_command(
      [&](const tk::Args&) {
        if (ip.call({"winfo", "exists", dialog}).str() != "1" || ip.call({"winfo", "ismapped", dialog}).str() == "1")
          return tk::Code::Ok;
        // At least the parent's share, what the contents ask for (worked out
        // with propagation on) and the size when last closed, so that a
        // user's larger size stays; at most the screen.
        ip.call({"pack", "propagate", dialog, 1});
        ip.call({"update", "idletasks"});
        const long w = std::min(std::max({std::lround(0.6 * winfo(ip, "width", parent)),
                                          winfo(ip, "reqwidth", dialog), winfo(ip, "width", dialog)}),
                                winfo(ip, "screenwidth", dialog));
        const long h = std::min(std::max({std::lround(0.5 * winfo(ip, "height", parent)),
                                          winfo(ip, "reqheight", dialog), winfo(ip, "height", dialog)}),
                                winfo(ip, "screenheight", dialog));
        // The chooser asks for that size itself (its contents then fill it),
        // and a size the window manager or the user gave it before is dropped.
        ip.call({"pack", "propagate", dialog, 0});
        ip.call({dialog, "configure", "-width", w, "-height", h});
        ip.call({"wm", "geometry", dialog, ""});
        return tk::Code::Ok;
      },
      "size_chooser");
  struct Cleanup {
    tk::Interp& ip;
    std::string cmd, pending;
    ~Cleanup() {
      ip.try_call({"after", "cancel", pending});
      ip.delete_command(cmd);
    }
  } cleanup{ip, size_cmd, ip.call({"after", "idle", tk::Obj::list({size_cmd})}).str()};
  return open();
}

}  // namespace quorvane
