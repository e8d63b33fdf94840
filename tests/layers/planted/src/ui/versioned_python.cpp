// must be refused: the windows outside the preview reaching Python through a versioned folder.
#include <python3.11/Python.h>
