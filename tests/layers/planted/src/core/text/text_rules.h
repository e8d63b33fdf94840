// clean: a header of the pure library's text rules.
#include <string>
