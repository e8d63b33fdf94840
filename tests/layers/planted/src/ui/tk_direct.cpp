// must be refused: the windows reach Tk through the toolkit layer only.
#include <tk.h>
