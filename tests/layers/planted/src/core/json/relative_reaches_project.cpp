// must be refused: the JSON reader and writer use nothing of the project, by a relative path.
#include "../project/model.h"
