/*
 * Gives run_main a body that returns 0 and nothing else.
 */
#include "builder/app.h"
namespace quorvane {
int run_main() { return 0; }
}
