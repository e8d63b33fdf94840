// The program's windows on screens of other sizes and densities. Each such
// test starts an X server of its own (Xvfb with the screen it needs) and runs
// itself again in a child process on that server, with a home and XDG
// folders of its own; the child builds the main window, the properties
// dialog and a help window and checks what is on screen. The server is ended
// by its pid.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "ui/app_identity.h"
#include "ui/window_size.h"
#include "gui_fixture.h"
#include "program_child.h"

using namespace quorvane;

extern char** environ;

TEST(WindowSize, DensityFactorGrowsInQuartersFrom120Dpi) {
  const std::pair<double, double> cases[] = {
      {72, 1},      {96, 1},     {99.93, 1}, {119.9, 1}, {120, 1.25}, {143.5, 1.25}, {144, 1.5},
      {168, 1.75},  {191.999, 2}, {192, 2},   {200, 2},   {240, 2.5},  {288, 3},      {0, 1},
  };
  for (const auto& [dpi, factor] : cases) EXPECT_EQ(density_factor(dpi), factor) << dpi;
}

namespace {

const char* const CHILD_VAR = "QV_OWN_SCREEN_CHILD";

// Runs the current test again in a child process on display, with HOME and
// the XDG folders in a fresh folder of its own; returns its exit status and
// everything it wrote.
std::pair<int, std::string> run_child_on(const std::string& display) {
  char tmpl[] = "/tmp/quorvane-screen-XXXXXX";
  if (!mkdtemp(tmpl)) return {-1, "mkdtemp failed"};
  const std::filesystem::path home = tmpl;
  std::vector<std::string> own = {std::string(CHILD_VAR) + "=1", "DISPLAY=" + display, "HOME=" + home.string()};
  for (const char* xdg : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
    std::filesystem::path dir = home / xdg;
    std::filesystem::create_directory(dir);
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
    own.push_back(std::string(xdg) + "=" + dir.string());
  }
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) {
    std::string_view var(*e);
    bool replaced = false;
    for (const auto& o : own) replaced |= var.substr(0, var.find('=') + 1) == o.substr(0, o.find('=') + 1);
    if (!replaced) env.push_back(*e);
  }
  for (auto& o : own) env.push_back(o.data());
  env.push_back(nullptr);

  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  int fds[2];
  if (pipe(fds) != 0) return {-1, "pipe failed"};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    dup2(fds[1], STDERR_FILENO);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, filter.data(), nullptr};
    execve(self, argv, env.data());
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::filesystem::remove_all(home);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), out};
}

// In the parent: starts the server and the child and reports the child's
// failures. Returns true in the child, which then does the checks.
bool in_child_on_own_screen(const std::vector<std::string>& screen_args) {
  if (std::getenv(CHILD_VAR)) {
    // A child that hangs ends and says so, so that the parent ends its
    // server and fails with that line.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    quorvane::testing::ChildWatch::get().start(-1, std::chrono::seconds(45));
    quorvane::testing::ChildWatch::get().waiting_for(std::string("the checks of ") + test->name() + " to end");
    return true;
  }
  quorvane::testing::OwnDisplay server(screen_args);
  if (server.name().empty()) {
    ADD_FAILURE() << "Xvfb did not start";
    return false;
  }
  auto [status, out] = run_child_on(server.name());
  EXPECT_EQ(status, 0) << out;
  return false;
}

struct Rect {
  long x = 0, y = 0, w = 0, h = 0;
};

class ScreenCheck {
 public:
  explicit ScreenCheck(tk::Interp& ip) : ip_(ip) {}
  std::string q(std::initializer_list<tk::Obj> words) { return ip_.call(words).str(); }
  long n(const char* what, const std::string& w) { return std::stol(q({"winfo", what, w})); }
  Rect rect(const std::string& w) { return {n("rootx", w), n("rooty", w), n("width", w), n("height", w)}; }
  void settle() {
    for (int i = 0; i < 10; ++i) {
      q({"update"});
      q({"after", 10});
    }
    q({"update"});
  }

  // The toplevel stands wholly on its screen.
  void expect_on_screen(const std::string& top) {
    Rect r = rect(top);
    EXPECT_EQ(q({"winfo", "viewable", top}), "1") << top;
    EXPECT_GE(r.x, 0) << top;
    EXPECT_GE(r.y, 0) << top;
    EXPECT_LE(r.x + r.w, n("screenwidth", top)) << top;
    EXPECT_LE(r.y + r.h, n("screenheight", top)) << top;
  }

  // Every widget of the toplevel (the shown page of a notebook only) is
  // mapped, has room and lies inside the toplevel. Returns how many were
  // checked.
  int expect_all_inside(const std::string& top) {
    const Rect t = rect(top);
    int count = 0;
    std::vector<std::string> todo = {top};
    while (!todo.empty()) {
      std::string w = todo.back();
      todo.pop_back();
      std::string cls = q({"winfo", "class", w});
      std::vector<std::string> children;
      for (auto& c : ip_.call({"winfo", "children", w}).elements(ip_.raw())) children.push_back(c.str());
      if (cls == "TNotebook") children = {q({w, "select"})};
      for (const auto& c : children) {
        std::string c_cls = q({"winfo", "class", c});
        if (c_cls == "Toplevel" || c_cls == APP_CLASS || c_cls == "Menu") continue;  // windows of their own
        if (std::find(beyond_.begin(), beyond_.end(), c) != beyond_.end()) continue;
        todo.push_back(c);
      }
      if (w == top) continue;
      ++count;
      Rect r = rect(w);
      EXPECT_EQ(q({"winfo", "ismapped", w}), "1") << w;
      EXPECT_GE(r.w, 2) << w;
      EXPECT_GE(r.h, 2) << w;
      EXPECT_GE(r.x, t.x) << w;
      EXPECT_GE(r.y, t.y) << w;
      EXPECT_LE(r.x + r.w, t.x + t.w) << w;
      EXPECT_LE(r.y + r.h, t.y + t.h) << w;
    }
    return count;
  }

  // Lines that stand where the project puts them, in the pane or past it:
  // the window's edge on the design surface.
  void may_lie_beyond(std::vector<std::string> paths) { beyond_ = std::move(paths); }

 private:
  tk::Interp& ip_;
  std::vector<std::string> beyond_;
};

// Builds the main window, then opens the properties dialog and, from inside
// its loop, a help window; calls check(app, dialog, help) with all three on
// screen.
void with_all_windows(const std::function<void(QuorvaneApp&, ScreenCheck&, const std::string&, const std::string&)>& check) {
  reset_id_counter();
  QuorvaneApp app;
  tk::Interp& ip = app.interp();
  ScreenCheck s(ip);
  s.may_lie_beyond({app.editor->edge_right, app.editor->edge_bottom});
  for (int i = 0; i < 200 && s.q({"winfo", "viewable", "."}) != "1"; ++i) s.settle();
  bool ran = false;
  std::string cmd = ip.create_command(
      [&](const tk::Args&) {
        ran = true;
        app.open_help();
        s.settle();
        std::string dialog, help;
        for (auto& w : ip.call({"winfo", "children", "."}).elements(ip.raw())) {
          if (s.q({"winfo", "class", w}) != APP_CLASS) continue;
          (s.q({"wm", "title", w}) == "Project Properties" ? dialog : help) = w.str();
        }
        EXPECT_FALSE(dialog.empty());
        EXPECT_FALSE(help.empty());
        if (!dialog.empty() && !help.empty()) check(app, s, dialog, help);
        ip.try_call({"destroy", dialog});
        return tk::Code::Ok;
      },
      "screen_steps");
  ip.call({"after", "idle", tk::Obj::list({cmd})});
  app.project_properties();
  EXPECT_TRUE(ran);
  ip.delete_command(cmd);
}

// Opens Tk's own Open chooser, then its Save chooser, over the main window
// as the File commands do, and calls look(app, s, chooser) once each is on
// screen. The Open chooser is answered with `chosen` typed into its name
// field and Return, the Save chooser is cancelled with Escape. Returns what
// the two calls returned.
std::pair<std::string, std::string> with_real_choosers(
    const std::string& chosen, const std::function<void(QuorvaneApp&, ScreenCheck&, const std::string&)>& look) {
  reset_id_counter();
  QuorvaneApp app;
  tk::Interp& ip = app.interp();
  ScreenCheck s(ip);
  for (int i = 0; i < 200 && s.q({"winfo", "viewable", "."}) != "1"; ++i) s.settle();
  const std::string chooser = ".__tk_filedialog";  // Tk's own path for the main window's chooser
  std::string answer = chosen, cmd;
  int looks = 0;
  cmd = ip.create_command(
      [&](const tk::Args&) {
        if (s.q({"winfo", "exists", chooser}) != "1" || s.q({"winfo", "viewable", chooser}) != "1") {
          ip.call({"after", 20, tk::Obj::list({cmd})});
          return tk::Code::Ok;
        }
        s.settle();
        ++looks;
        look(app, s, chooser);
        const std::string name_field = chooser + ".contents.f2.ent";
        if (answer.empty()) {
          ip.call({"event", "generate", name_field, "<Escape>"});
        } else {
          ip.call({name_field, "delete", 0, "end"});
          ip.call({name_field, "insert", 0, answer});
          ip.call({"event", "generate", name_field, "<Return>"});
        }
        return tk::Code::Ok;
      },
      "chooser_steps");
  const QuorvaneApp::FileTypes types = {{"Quorvane Project", "*.json"}, {"All Files", "*"}};
  ip.call({"after", 20, tk::Obj::list({cmd})});
  std::string opened = app._ask_open_file("Open Project", types);
  answer.clear();
  ip.call({"after", 20, tk::Obj::list({cmd})});
  std::string saved = app._ask_save_file("Save Project As", ".json", types);
  EXPECT_EQ(looks, 2);
  ip.delete_command(cmd);
  return {opened, saved};
}

// A file in the child's own home folder, for the Open chooser to choose.
std::string file_to_choose() {
  const std::string path = std::string(std::getenv("HOME")) + "/login.json";
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (f) std::fclose(f);
  return path;
}

// The width of the focus ring that a button shows: the longest run of
// pixels that taking the focus changes, counted from the left in the rows of
// the button's middle half (a dotted ring has runs of one).
long focus_ring_width(tk::Interp& ip, ScreenCheck& s, const std::string& button) {
  auto grab = [&] {
    s.settle();
    Tk_Window win = Tk_NameToWindow(ip.raw(), button.c_str(), Tk_MainWindow(ip.raw()));
    std::vector<std::vector<unsigned long>> px;
    if (!win) return px;
    XSync(Tk_Display(win), False);
    const int w = Tk_Width(win), h = Tk_Height(win);
    XImage* img = XGetImage(Tk_Display(win), Tk_WindowId(win), 0, 0, w, h, AllPlanes, ZPixmap);
    if (!img) return px;
    px.assign(h, std::vector<unsigned long>(w));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) px[y][x] = XGetPixel(img, x, y);
    XDestroyImage(img);
    return px;
  };
  s.q({"focus", "-force", s.q({"winfo", "toplevel", button})});
  const auto before = grab();
  s.q({"focus", "-force", button});
  const auto after = grab();
  long widest = 0;
  for (size_t y = after.size() / 4; y < 3 * after.size() / 4 && y < before.size(); ++y) {
    long run = 0;
    size_t x = 0;
    while (x < after[y].size() / 2 && after[y][x] == before[y][x]) ++x;
    while (x < after[y].size() / 2 && after[y][x] != before[y][x]) ++run, ++x;
    widest = std::max(widest, run);
  }
  return widest;
}

// The sizes of the parts that the theme draws in fixed pixels, measured on
// the windows: each part's extent as Tk lays it out, or the option that
// sets it where the layout does not show it apart.
std::map<std::string, long> fixed_part_sizes(QuorvaneApp& app, ScreenCheck& s, const std::string& dialog,
                                             const std::string& help) {
  std::map<std::string, long> out;
  // How many pixels of a row across the widget's middle (or a column
  // down it) Tk gives to an element whose name ends in `element`.
  auto extent = [&](const std::string& w, const std::string& element, bool across) {
    const long length = s.n(across ? "width" : "height", w), middle = s.n(across ? "height" : "width", w) / 2;
    long count = 0;
    for (long i = 0; i < length; ++i) {
      std::string name = across ? s.q({w, "identify", "element", i, middle}) : s.q({w, "identify", "element", middle, i});
      count += name.size() >= element.size() && name.compare(name.size() - element.size(), element.size(), element) == 0;
    }
    return count;
  };
  const std::string radio = app.palette->button_path("Text");
  out["radio indicator with its margins"] = extent(radio, "indicator", true);
  out["combobox arrow"] = extent(dialog + ".f.priority", "downarrow", true);
  std::string scrollbar;
  std::vector<std::string> todo = {help};
  while (!todo.empty() && scrollbar.empty()) {
    std::string w = todo.back();
    todo.pop_back();
    if (s.q({"winfo", "class", w}) == "TScrollbar" && s.q({"winfo", "ismapped", w}) == "1") scrollbar = w;
    for (auto& c : tk::Obj(s.q({"winfo", "children", w})).elements()) todo.push_back(c.str());
  }
  EXPECT_FALSE(scrollbar.empty());
  if (!scrollbar.empty()) {
    const bool vertical = s.q({scrollbar, "cget", "-orient"}) == "vertical";
    out["scrollbar width"] = s.n(vertical ? "width" : "height", scrollbar);
    out["scrollbar arrow"] = extent(scrollbar, "arrow", !vertical) / 2;  // two arrows
  }
  // The sash: the gap between the palette's pane and the editor's.
  const std::string palette = app.palette->path(), editor = app.editor->path();
  out["sash"] = s.n("x", editor) - s.n("x", palette) - s.n("width", palette);
  // Options whose part the layout does not show apart, with the element's
  // own size where the theme sets none.
  const std::tuple<const char*, const char*, const char*> options[] = {
      {"Sash", "-gripcount", "5"},
      {"TRadiobutton", "-indicatorsize", "10"},
      {".", "-focusthickness", "1"},
      {"TEntry", "-insertwidth", "2"},
  };
  for (const auto& [style, option, builtin] : options)
    out[std::string(style) + " " + option] = std::stol(s.q({"ttk::style", "lookup", style, option, "", builtin}));
  out["field help wrap length"] = std::stol(s.q({app.inspector->field_help, "cget", "-wraplength"}));
  out["focus ring"] = focus_ring_width(app.interp(), s, dialog + ".f.buttons.save");
  // An entry's focus ring is its border and bevel; a text widget's, its
  // highlight ring.
  out["entry focus border"] = focus_ring_width(app.interp(), s, dialog + ".f.title.e");
  out["text highlight"] = focus_ring_width(app.interp(), s, dialog + ".f.description");
  return out;
}

// The sizes above at ordinary density: clam's own (its arrow boxes as Tk up
// to 8.6.13 draws them: see fixed_parts_at).
const std::map<std::string, long> ORDINARY_FIXED_PARTS = {
    {"radio indicator with its margins", 15},
    {"combobox arrow", 14},
    {"scrollbar width", 14},
    {"scrollbar arrow", 14},
    {"sash", 6},
    {"Sash -gripcount", 10},
    {"TRadiobutton -indicatorsize", 10},
    {". -focusthickness", 1},
    {"TEntry -insertwidth", 1},
    {"field help wrap length", 260},
    {"focus ring", 1},
    {"entry focus border", 2},
    {"text highlight", 1},
};

// The fixed parts at `factor` times the ordinary density on this Tk: each
// size that many times clam's own, but the arrow boxes as Tk draws an
// -arrowsize of that many times 14. From Tk 8.6.14 on it draws every arrow
// box an odd number of pixels wide (15 for 14, 29 for 28), so that the arrow
// has a middle; read from a scrollbar of a style of its own, which nothing
// else touches (in clam a vertical scrollbar is as wide as its arrow boxes).
std::map<std::string, long> fixed_parts_at(ScreenCheck& s, long factor) {
  s.q({"ttk::style", "configure", "Plain.Vertical.TScrollbar", "-arrowsize", 14 * factor});
  s.q({"ttk::scrollbar", ".plain_scrollbar", "-orient", "vertical", "-style", "Plain.Vertical.TScrollbar"});
  const long box = std::stol(s.q({"winfo", "reqwidth", ".plain_scrollbar"}));
  s.q({"destroy", ".plain_scrollbar"});
  std::map<std::string, long> out;
  for (const auto& [what, size] : ORDINARY_FIXED_PARTS) out[what] = size * factor;
  for (const char* arrow : {"combobox arrow", "scrollbar width", "scrollbar arrow"}) out[arrow] = box;
  return out;
}

}  // namespace

// A 4K screen at 200 %: the windows grow with the fonts, so that every
// control has its room and the design surface keeps most of the width.
TEST(ScreenSizes, DenseScreenGrowsTheWindowsWithTheFonts) {
  if (!in_child_on_own_screen({"-screen", "0", "3840x2160x24", "-dpi", "192"})) return;
  with_all_windows([](QuorvaneApp& app, ScreenCheck& s, const std::string& dialog, const std::string& help) {
    EXPECT_NEAR(std::stod(s.q({"tk", "scaling"})) * 72, 192, 0.5);
    EXPECT_EQ(s.q({"winfo", "width", "."}), "2800");
    EXPECT_EQ(s.q({"winfo", "height", "."}), "1800");
    EXPECT_EQ(s.q({"wm", "minsize", "."}), "2200 1400");
    EXPECT_EQ(s.q({"winfo", "width", dialog}), "840");
    EXPECT_EQ(s.q({"winfo", "height", dialog}), "900");
    EXPECT_GE(s.n("width", help), 1800);
    EXPECT_EQ(s.q({"winfo", "height", help}), "1300");
    for (const std::string& top : {std::string("."), dialog, help}) {
      s.expect_on_screen(top);
      EXPECT_GE(s.expect_all_inside(top), 4) << top;
    }
    EXPECT_GE(s.n("width", app.editor->surface), 0.45 * s.n("width", "."));
    EXPECT_EQ(s.q({"winfo", "ismapped", dialog + ".f.buttons.save"}), "1");
    // Every part drawn in fixed pixels grows with the windows.
    EXPECT_EQ(fixed_part_sizes(app, s, dialog, help), fixed_parts_at(s, 2));
  });
}

// At 1024 by 768 no window is larger than the screen; every inspector field
// and every dialog button is there to use.
TEST(ScreenSizes, SmallScreenHoldsEveryWindow) {
  if (!in_child_on_own_screen({"-screen", "0", "1024x768x24"})) return;
  with_all_windows([](QuorvaneApp& app, ScreenCheck& s, const std::string& dialog, const std::string& help) {
    EXPECT_EQ(s.q({"winfo", "width", "."}), "1024");
    EXPECT_EQ(s.n("height", ".") + s.n("rooty", "."), 768);  // under the menu bar
    EXPECT_EQ(s.q({"wm", "minsize", "."}), "1024 700");
    EXPECT_EQ(s.q({"winfo", "width", dialog}), "420");
    EXPECT_EQ(s.q({"winfo", "height", dialog}), "450");
    EXPECT_LE(s.n("width", help), 1024);
    for (const std::string& top : {std::string("."), dialog, help}) {
      s.expect_on_screen(top);
      EXPECT_GE(s.expect_all_inside(top), 4) << top;
    }
    for (const auto& key : INSPECTOR_FIELDS)
      EXPECT_EQ(s.q({"winfo", "ismapped", app.inspector->entry_path(key)}), "1") << key;
    for (const char* b : {".f.buttons.save", ".f.buttons.cancel"})
      EXPECT_EQ(s.q({"winfo", "ismapped", dialog + b}), "1") << b;
    // Below 120 dpi the theme keeps its own sizes.
    EXPECT_LT(std::stod(s.q({"tk", "scaling"})) * 72, 120);
    EXPECT_EQ(fixed_part_sizes(app, s, dialog, help), fixed_parts_at(s, 1));
  });
}

// On a dense screen the Open and Save choosers open large enough to show
// their list, centred over the main window; they answer as before.
TEST(ScreenSizes, DenseScreenChoosersOpenLargeEnoughForTheirList) {
  if (!in_child_on_own_screen({"-screen", "0", "3840x2160x24", "-dpi", "192"})) return;
  const std::string path = file_to_choose();
  auto [opened, saved] = with_real_choosers(path, [](QuorvaneApp&, ScreenCheck& s, const std::string& chooser) {
    EXPECT_EQ(s.q({"wm", "transient", chooser}), ".");
    EXPECT_GE(s.n("width", chooser), 0.6 * s.n("width", "."));
    EXPECT_GE(s.n("height", chooser), 0.5 * s.n("height", "."));
    const Rect c = s.rect(chooser), m = s.rect(".");
    EXPECT_NEAR(c.x + c.w / 2, m.x + m.w / 2, 2);
    EXPECT_NEAR(c.y + c.h / 2, m.y + m.h / 2, 2);
    s.expect_on_screen(chooser);
    // The list of names takes the room; the name field and the buttons
    // stay in the window.
    EXPECT_GE(s.n("height", chooser + ".contents.icons"), 0.6 * c.h);
    for (const char* part : {".contents.icons", ".contents.f2.ent", ".contents.f2.ok", ".contents.f2.cancel"}) {
      const Rect r = s.rect(chooser + part);
      EXPECT_EQ(s.q({"winfo", "ismapped", chooser + part}), "1") << part;
      EXPECT_GE(r.x, c.x) << part;
      EXPECT_GE(r.y, c.y) << part;
      EXPECT_LE(r.x + r.w, c.x + c.w) << part;
      EXPECT_LE(r.y + r.h, c.y + c.h) << part;
    }
  });
  EXPECT_EQ(opened, path);
  EXPECT_EQ(saved, "");
}

// Below 120 dpi the choosers keep the size Tk gives them.
TEST(ScreenSizes, OrdinaryScreenChoosersKeepTheirOwnSize) {
  if (!in_child_on_own_screen({"-screen", "0", "1600x1000x24"})) return;
  const std::string path = file_to_choose();
  auto [opened, saved] = with_real_choosers(path, [](QuorvaneApp&, ScreenCheck& s, const std::string& chooser) {
    EXPECT_LT(std::stod(s.q({"tk", "scaling"})) * 72, 120);
    EXPECT_EQ(s.n("width", chooser), s.n("reqwidth", chooser));
    EXPECT_EQ(s.q({"pack", "propagate", chooser}), "1");
    EXPECT_LT(s.n("width", chooser), 0.6 * s.n("width", "."));
  });
  EXPECT_EQ(opened, path);
  EXPECT_EQ(saved, "");
}
