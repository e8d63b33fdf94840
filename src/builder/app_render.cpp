#include "builder/app.h"

namespace quorvane {

void QuorvaneApp::render_view() {}

}  // namespace quorvane
