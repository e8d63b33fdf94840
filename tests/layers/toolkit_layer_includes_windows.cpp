// Must not compile: the toolkit layer knows nothing of the windows above it.
#include "tk/tk.h"
#include "ui/app.h"
