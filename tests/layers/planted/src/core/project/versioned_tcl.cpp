// must be refused: the pure library reaching Tcl through a versioned folder.
#include <tcl8.6/tcl.h>
