// clean: the toolkit layer reaches Tcl/Tk and the pure library.
#include <tcl.h>
#include "core/model.h"
