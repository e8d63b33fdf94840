// Must not compile: the pure library has no way to Python's headers.
#include "core/model.h"
#include <Python.h>
