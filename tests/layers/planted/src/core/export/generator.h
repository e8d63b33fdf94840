// clean: the exporters use the project and the text rules.
#include "core/project/model.h"
#include "../text/text_rules.h"
