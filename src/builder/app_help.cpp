#include "builder/app.h"

namespace quorvane {

void QuorvaneApp::open_help() {}

}  // namespace quorvane
