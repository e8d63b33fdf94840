// must be refused: an include whose header is a macro cannot be checked.
#include QV_HEADER
