// clean: the preview alone reaches Python.
#include <python3.11/Python.h>
