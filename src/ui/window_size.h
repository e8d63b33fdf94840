// Sizes of the program's own windows. The layout gives them in pixels for a
// display of ordinary density; on a dense display the fonts grow with the
// density, so the windows grow with it too, and no window is made larger
// than the screen it opens on.
#pragma once

#include <string>

#include "tk/tk.h"

namespace quorvane {

// The factor by which a window size grows on a display of dpi dots per inch:
// dpi over 96, rounded down to a quarter (1.25, 1.5, 2, ...); 1 below 120 dpi.
double density_factor(double dpi);

struct WindowSize {
  long w = 0, h = 0;
  // As `wm geometry` takes a size: "WxH".
  std::string text() const { return std::to_string(w) + "x" + std::to_string(h); }
};

// w by h pixels grown by the density factor of window's display (read from
// `tk scaling`), then cut to the size of window's screen, less the height of
// the window's menu bar, which Tk adds above the size given.
WindowSize window_size(tk::Interp& interp, const std::string& window, long w, long h);

}  // namespace quorvane
