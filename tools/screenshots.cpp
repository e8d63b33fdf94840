// Makes the README's pictures: the main window with a small design, a Render
// View preview beside it, and the help window; on a dense display, the main
// window and Project Properties instead, named after the density. Run by
// scripts/screenshots under Xvfb; takes the output folder as its argument.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/app.h"
#include "ui/preview.h"
#include "ui/window_size.h"

using namespace quorvane;

namespace {

std::string out_dir = "docs";

void update(tk::Interp& ip) {
  for (int i = 0; i < 5; ++i) {
    ip.call({"update"});
    ip.call({"after", 50});
  }
}

// Grabs an area of the screen ("WxH+X+Y") into a PNG.
void crop(const std::string& geom, const std::string& file) {
  std::string cmd = "import -window root -crop " + geom + " +repage '" + out_dir + "/" + file + "'";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "screenshots: %s failed\n", cmd.c_str());
}

// Grabs the screen area of a toplevel into a PNG.
void grab(tk::Interp& ip, const std::string& win, const std::string& file) {
  update(ip);
  // From the top of the screen, so that the menu bar above the window is in.
  int rooty = std::stoi(ip.call({"winfo", "rooty", win}).str());
  int height = std::stoi(ip.call({"winfo", "height", win}).str());
  std::string geom = ip.call({"winfo", "width", win}).str() + "x" + std::to_string(rooty + height) + "+" +
                     ip.call({"winfo", "rootx", win}).str() + "+0";
  crop(geom, file);
}

// Grabs a toplevel without anything above it (a dialog).
void grab_alone(tk::Interp& ip, const std::string& win, const std::string& file) {
  update(ip);
  crop(ip.call({"winfo", "width", win}).str() + "x" + ip.call({"winfo", "height", win}).str() + "+" +
           ip.call({"winfo", "rootx", win}).str() + "+" + ip.call({"winfo", "rooty", win}).str(),
       file);
}

void place(QuorvaneApp& app, const char* type, int x, int y, const char* text, const char* name = "") {
  app.editor->set_palette_type(type);
  ElementPtr e = app.editor->add_element_at(x, y);
  if (text) app.editor->update_element(e->id, "text", text);
  if (*name) app.editor->update_element(e->id, "name", name);
}

// The small login design, its button selected.
void design(QuorvaneApp& app) {
  app.project->title = "Login";
  app.project->canvas_w = 420;
  app.project->canvas_h = 260;
  place(app, "Label", 40, 40, "User name");
  place(app, "Entry", 170, 40, nullptr, "user");
  place(app, "Label", 40, 90, "Password");
  place(app, "Entry", 170, 90, nullptr, "password");
  place(app, "Checkbutton", 170, 140, "Remember me");
  app.editor->update_element(app.project->elements.back()->id, "w", "160");
  place(app, "Button", 170, 190, "Sign in", "sign_in");
  app.editor->update_element(app.project->elements.back()->id, "command", "on_sign_in");
  app.editor->update_element(app.project->elements.back()->id, "tags", "auth, primary");
  app.editor->select(app.project->elements.back()->id);
}

// The main window and Project Properties at the display's own density, at
// the sizes the program gives them there.
int dense_pictures(QuorvaneApp& app, double factor) {
  auto& ip = app.interp();
  const std::string dpi = std::to_string(std::lround(96 * factor)) + "dpi";
  ip.call({"wm", "geometry", ".", "+0+0"});
  update(ip);
  design(app);
  grab(ip, ".", "main-window-" + dpi + ".png");
  // The dialog waits in a loop of its own: the picture is taken from inside.
  std::string shoot = ip.create_command(
      [&](const tk::Args&) {
        std::string dialog;
        for (auto& w : ip.call({"winfo", "children", "."}).elements(ip.raw()))
          if (ip.call({"winfo", "toplevel", w}).str() == w.str() &&
              ip.call({"wm", "title", w}).str() == "Project Properties")
            dialog = w.str();
        if (!dialog.empty()) {
          ip.call({"wm", "geometry", dialog, "+0+0"});
          grab_alone(ip, dialog, "properties-" + dpi + ".png");
          ip.call({"destroy", dialog});
        }
        return tk::Code::Ok;
      },
      "shoot");
  ip.call({"after", 500, tk::Obj::list({shoot})});
  app.project_properties();
  ip.call({"destroy", "."});
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) out_dir = argv[1];
  QuorvaneApp app;
  auto& ip = app.interp();
  const double factor = display_factor(ip, ".");
  if (factor > 1) return dense_pictures(app, factor);
  ip.call({"wm", "geometry", ".", "1400x900+0+0"});
  update(ip);
  design(app);
  grab(ip, ".", "main-window.png");

  std::unique_ptr<tk::Interp> preview_interp;
  preview::set_ready_hook([&](tk::Interp& p) {
    preview_interp = std::make_unique<tk::Interp>(p.raw());
    p.call({"wm", "geometry", ".", "+1440+40"});
  });
  // The preview opens beside the main window; the command returns once every
  // window is closed, so the picture is taken from a timer inside its loop.
  std::string shoot = ip.create_command(
      [&](const tk::Args&) {
        update(ip);
        std::system(("import -window root -crop 1900x940+0+0 +repage '" + out_dir + "/render-view.png'").c_str());
        app.open_help();
        update(ip);
        std::string help = ip.call({"lindex", tk::Obj(ip.call({"winfo", "children", "."})), "end"}).str();
        ip.call({"wm", "geometry", help, "900x650+0+0"});
        grab(ip, help, "help-window.png");
        if (preview_interp) preview_interp->try_call({"destroy", "."});
        ip.call({"destroy", "."});
        return tk::Code::Ok;
      },
      "shoot");
  ip.call({"after", 1500, tk::Obj::list({shoot})});
  app.render_view();
  // Whatever is left (a preview) goes when its own loop ends.
  app.run();
  return 0;
}
