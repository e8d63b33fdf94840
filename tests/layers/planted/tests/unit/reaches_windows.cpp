// must be refused: the unit tests link the pure library alone.
#include "../../src/ui/themes.h"
