// The class and the icon that the desktop sees on the program's windows: the
// main window, the help window and the properties dialog. Read back from the X
// server, as a task bar or a dock reads them.
#include <unistd.h>

#include <climits>
#include <map>

#include "gui_fixture.h"
#include "ui/app_identity.h"
#include "program_child.h"

// Last: Xlib's macros (None, Bool, Status...) would break the headers above.
#include <tk.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

using namespace quorvane;
using quorvane::testing::GuiTest;
using quorvane::testing::host_name;
using quorvane::testing::window_process;
using quorvane::testing::wrapper_of;
using quorvane::testing::WindowProcess;

namespace {

struct WindowIdentity {
  std::string instance, cls;
  std::map<int, bool> icons;  // size (square) -> whether any pixel shows
};

}  // namespace

class WindowIdentityTest : public GuiTest {
 protected:
  // WM_CLASS and _NET_WM_ICON of a top-level window, read from Tk's wrapper
  // (the parent of the window's own X window, which carries the window
  // manager's properties), on Tk's own connection so that every request Tk
  // made is in.
  WindowIdentity identity(const std::string& toplevel) {
    WindowIdentity out;
    auto [d, wrapper] = wrapper_of(ip(), toplevel);
    if (!d) {
      ADD_FAILURE() << "no window " << toplevel;
      return out;
    }

    XClassHint hint{};
    if (XGetClassHint(d, wrapper, &hint)) {
      out.instance = hint.res_name ? hint.res_name : "";
      out.cls = hint.res_class ? hint.res_class : "";
      if (hint.res_name) XFree(hint.res_name);
      if (hint.res_class) XFree(hint.res_class);
    }

    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, wrapper, XInternAtom(d, "_NET_WM_ICON", False), 0, LONG_MAX / 4, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data) {
      // Format 32 comes as longs: width, height, then width * height ARGB pixels, per image.
      const auto* v = reinterpret_cast<const unsigned long*>(data);
      for (unsigned long i = 0; i + 2 <= count;) {
        unsigned long w = v[i], h = v[i + 1];
        if (w == 0 || h == 0 || i + 2 + w * h > count) {
          ADD_FAILURE() << "malformed _NET_WM_ICON on " << toplevel;
          break;
        }
        bool shows = false;
        for (unsigned long p = 0; p < w * h; ++p) shows = shows || (v[i + 2 + p] >> 24) != 0;
        EXPECT_EQ(w, h) << toplevel;
        out.icons[static_cast<int>(w)] = shows;
        i += 2 + w * h;
      }
      XFree(data);
    }
    return out;
  }

  // The desktop can tell which process and machine the window belongs to.
  void expect_process(const std::string& toplevel) {
    const WindowProcess p = window_process(ip(), toplevel);
    EXPECT_EQ(p.pid, static_cast<long>(getpid()));
    EXPECT_EQ(p.machine, host_name());
  }

  void expect_program_identity(const std::string& toplevel, const std::string& instance) {
    SCOPED_TRACE(toplevel);
    WindowIdentity id = identity(toplevel);
    EXPECT_EQ(id.instance, instance);
    EXPECT_EQ(id.cls, "Quorvane");
    const std::map<int, bool> want = {{16, true}, {32, true}, {48, true}, {64, true}, {128, true}};
    EXPECT_EQ(id.icons, want);
    expect_process(toplevel);
  }
};

TEST_F(WindowIdentityTest, MainHelpAndPropertiesWindowsCarryTheProgramsClassAndIcon) {
  EXPECT_EQ(tcl({"winfo", "class", "."}), APP_CLASS);
  expect_program_identity(".", APP_NAME);

  const std::string before = tcl({"winfo", "children", "."});
  app->open_help();
  std::string help;
  for (auto& w : ip().call({"winfo", "children", "."}).elements(ip().raw()))
    if (tcl({"lsearch", "-exact", before, w}) == "-1") help = w.str();
  ASSERT_FALSE(help.empty());
  for (int i = 0; i < 200 && tcl({"winfo", "viewable", help}) != "1"; ++i) update();
  expect_program_identity(help, help.substr(1));

  // The dialog is modal: it is looked at from inside its own loop, then closed.
  bool looked = false;
  std::string cmd = ip().create_command(
      [&](const tk::Args&) {
        std::string dlg = ".props";
        for (int i = 0; i < 200 && tcl({"winfo", "viewable", dlg}) != "1"; ++i) {
          update();
          tcl({"after", 10});
        }
        expect_program_identity(dlg, "props");
        looked = true;
        ip().try_call({"destroy", dlg});
        return tk::Code::Ok;
      },
      "look_at_dialog");
  tcl({"after", "idle", tk::Obj::list({cmd})});
  app->project_properties();
  ip().delete_command(cmd);
  EXPECT_TRUE(looked);
}

// Tk's own dialogs are top-level windows of the program too: they tell the
// process and machine as well.
TEST_F(WindowIdentityTest, TksOwnDialogsTellTheirProcess) {
  bool looked = false;
  std::string cmd;
  // Looks once the box is on screen, from the box's own wait.
  cmd = ip().create_command(
      [&](const tk::Args&) {
        const std::string box = ".__tk__messagebox";
        if (tcl({"winfo", "exists", box}) != "1" || tcl({"winfo", "viewable", box}) != "1") {
          tcl({"after", 10, tk::Obj::list({cmd})});
          return tk::Code::Ok;
        }
        expect_process(box);
        looked = true;
        tcl({box + ".ok", "invoke"});
        return tk::Code::Ok;
      },
      "look_at_box");
  tcl({"after", 10, tk::Obj::list({cmd})});
  tcl({"::tk::MessageBox", "-parent", ".", "-message", "hello"});  // the real box, not the tests' stand-in
  ip().delete_command(cmd);
  EXPECT_TRUE(looked);
}
