/*
 * Defines project_properties with an empty body, so a call changes nothing.
 */
#include "builder/app.h"

namespace quorvane {

void QuorvaneApp::project_properties() {}

}  // namespace quorvane
