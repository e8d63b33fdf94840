// Must not compile: the pure library has no way to Tcl/Tk's headers.
#include "core/model.h"
#include <tcl.h>
