// must be refused: the recovery copies use the project, not the exporters.
#include <core/export/generator.h>
