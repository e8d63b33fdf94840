// must be refused: the toolkit layer reaches the text rules of the pure library only.
#include "core/project/model.h"
