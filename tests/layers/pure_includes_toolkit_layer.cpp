// Must not compile: the toolkit layer's header needs Tcl/Tk's, which the pure
// library cannot reach.
#include "core/project/model.h"
#include "tk/tk.h"
