// must be refused: the toolkit layer reaching the windows by a relative path.
#include "../ui/themes.h"
