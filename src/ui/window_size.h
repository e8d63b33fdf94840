// Sizes of the program's own windows. The layout gives them in pixels for a
// display of ordinary density; on a dense display the fonts grow with the
// density, so the windows grow with it too, and no window is made larger
// than the screen it opens on. Other lengths in pixels (a wrap length, the
// theme's fixed parts, the file chooser's size) grow by the same factor.
#pragma once

#include <functional>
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

// The density factor of window's display, read from `tk scaling`.
double display_factor(tk::Interp& interp, const std::string& window);

// A length of px pixels at ordinary density, grown by the density factor of
// window's display and rounded to whole pixels.
long scaled_pixels(tk::Interp& interp, const std::string& window, long px);

// w by h pixels grown by the density factor of window's display, then cut
// to the size of window's screen, less the height of the window's menu bar,
// which Tk adds above the size given.
WindowSize window_size(tk::Interp& interp, const std::string& window, long w, long h);

// Runs open, which opens Tk's file chooser over parent and returns its
// answer, and returns that answer. On a dense display (factor above 1) the
// chooser opens at least 60 % as wide and half as high as parent (at most
// the screen), and never smaller than its contents ask for or than it was
// when last closed. On other displays open runs alone.
std::string with_sized_file_chooser(tk::Interp& interp, const std::string& parent,
                                    const std::function<std::string()>& open);

}  // namespace quorvane
