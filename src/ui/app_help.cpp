#include "ui/app.h"
#include "ui/help_panel.h"

namespace quorvane {

// The window outlives the panel object, which keeps nothing the window needs.
void QuorvaneApp::open_help() { HelpPanel panel(*ip_, "."); }

}  // namespace quorvane
