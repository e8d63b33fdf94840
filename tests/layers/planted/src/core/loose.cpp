// must be refused: a file of the pure library outside the folder of a concept.
#include <string>
