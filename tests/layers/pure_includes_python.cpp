// Must not compile: the pure library has no way to Python's headers.
#include "core/project/model.h"
#include <Python.h>
