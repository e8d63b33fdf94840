// The program's identity toward the desktop: the class of its windows and
// its icon, PNG images compiled into the program so that the icon shows
// wherever the program runs from.
#pragma once

#include <cstddef>

#include "tk/tk.h"

namespace quorvane {

// One PNG image of the icon, size by size pixels.
struct WindowIconImage {
  int size;
  const unsigned char* png;
  size_t length;
};
// From 16 to 128 pixels, smallest first (generated at build time).
extern const WindowIconImage WINDOW_ICON_IMAGES[];
extern const size_t WINDOW_ICON_IMAGE_COUNT;

// The class of every window of the program (the WM_CLASS the desktop matches
// with the launcher's StartupWMClass) and the name Tk derives it from.
inline constexpr const char* APP_NAME = "quorvane";
inline constexpr const char* APP_CLASS = "Quorvane";

// Makes the icon the default of every top-level window of interp, those made
// before and after (`wm iconphoto . -default`). An image that Tk refuses is
// left out; without any, the windows keep the window manager's default.
void set_window_icon(tk::Interp& interp);

}  // namespace quorvane
