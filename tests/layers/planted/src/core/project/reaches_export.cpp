// must be refused: the project uses nothing of the exporters.
#include "../export/generator.h"
