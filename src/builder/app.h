#pragma once
namespace quorvane {
// Builds the main window and runs the event loop until no Tk main window is left.
int run_main();
}
