#include <string>

#include "ui/app.h"
#include "core/export/generator.h"
#include "ui/preview.h"

namespace quorvane {

void QuorvaneApp::render_view() {
  _hand_change_to_keeper();
  std::string script;
  if (!_attempt("Render Error", [] { return std::string("not enough memory to make the preview"); },
                [&] { script = export_python(*project, "PreviewApp"); }))
    return;
  // The first Render View blocks until no Tk main window is left: its loop
  // serves the main window too, and this object outlives it (run_main owns
  // it). Later ones, chosen inside that loop, return once their window is made.
  preview::render(script, "PreviewApp", project->title,
                  [this](const std::string& title, const std::string& message) { _show_error(title, message); });
}

}  // namespace quorvane
