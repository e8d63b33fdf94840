// clean: the GUI tests may look at what Tk holds.
#include <tk.h>
#include <X11/Xutil.h>
#include "ui/themes.h"
