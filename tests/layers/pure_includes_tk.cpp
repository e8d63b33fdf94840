// Must not compile: the pure library has no way to Tcl/Tk's headers.
#include "core/project/model.h"
#include <tcl.h>
