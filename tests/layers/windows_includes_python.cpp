// Must not compile: outside the preview, the windows have no way to
// Python's headers.
#include "ui/app.h"
#include <Python.h>
