// must be refused: the pure library reaching Python through a versioned folder.
#include <python3.13/Python.h>
