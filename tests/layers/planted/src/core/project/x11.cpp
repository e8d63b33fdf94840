// must be refused: the pure library reaching X11.
#include <X11/Xlib.h>
