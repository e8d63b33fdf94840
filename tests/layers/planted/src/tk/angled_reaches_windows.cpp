// must be refused: the toolkit layer reaching the windows by an angled path.
#include <ui/themes.h>
