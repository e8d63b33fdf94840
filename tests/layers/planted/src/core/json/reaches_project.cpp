// must be refused: the JSON reader and writer use nothing of the project.
#include "core/project/model.h"
