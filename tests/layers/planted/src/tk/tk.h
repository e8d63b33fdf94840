// clean: the toolkit layer reaches Tcl/Tk and the pure library's text rules.
#include <tcl.h>
#include "core/text/text_rules.h"
