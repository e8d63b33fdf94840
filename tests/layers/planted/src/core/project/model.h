// clean: a header of the pure library.
#include <string>
