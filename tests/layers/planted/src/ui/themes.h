// clean: the windows reach the toolkit layer.
#include "../tk/tk.h"
