// The exported window as a user meets it in Render View: a feedback form with
// two radio questions in two Frames (placed after their radio buttons) and
// radio buttons outside any Frame, chosen with the pointer; and the colours
// its indicators, marks and focus rings take on screen, read back from the
// preview's pixels, in every palette.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/project/themes_table.h"
#include "ui/preview.h"
#include "gui_fixture.h"
#include "program_child.h"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
  bool operator<(const Rgb& o) const { return std::tie(r, g, b) < std::tie(o.r, o.g, o.b); }
};

Rgb rgb(const std::string& hex) {
  Rgb c;
  std::sscanf(hex.c_str(), "#%2x%2x%2x", &c.r, &c.g, &c.b);
  return c;
}

std::string text(const Rgb& c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
  return buf;
}

double contrast(const Rgb& a, const Rgb& b) {
  auto lum = [](const Rgb& c) {
    auto ch = [](int v) {
      const double s = v / 255.0;
      return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * ch(c.r) + 0.7152 * ch(c.g) + 0.0722 * ch(c.b);
  };
  const double x = lum(a), y = lum(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The pixels of a window of the preview as the X server holds them, once
// Tk has drawn everything pending: [y][x].
std::vector<std::vector<Rgb>> pixels(tk::Interp& in, const std::string& path) {
  in.call({"update"});
  Tk_Window win = Tk_NameToWindow(in.raw(), path.c_str(), Tk_MainWindow(in.raw()));
  if (!win) return {};
  Display* d = Tk_Display(win);
  XSync(d, False);
  const unsigned w = static_cast<unsigned>(Tk_Width(win)), h = static_cast<unsigned>(Tk_Height(win));
  XImage* img = XGetImage(d, Tk_WindowId(win), 0, 0, w, h, AllPlanes, ZPixmap);
  if (!img) return {};
  auto channel = [](unsigned long p, unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
      mask >>= 1;
      ++shift;
    }
    return static_cast<int>(((p >> shift) & mask) * 255 / (mask ? mask : 1));
  };
  std::vector<std::vector<Rgb>> out(h, std::vector<Rgb>(w));
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) {
      unsigned long p = XGetPixel(img, static_cast<int>(x), static_cast<int>(y));
      out[y][x] = {channel(p, img->red_mask), channel(p, img->green_mask), channel(p, img->blue_mask)};
    }
  XDestroyImage(img);
  return out;
}

Project feedback_form(const std::string& theme) {
  Project p("Feedback", theme);
  p.canvas_w = 520;
  p.canvas_h = 300;
  auto add = [&](const char* id, const char* type, const char* name, int x, int y, int w, int h) {
    auto e = std::make_shared<GUIElement>(id, type);
    e->name = name;
    if (std::string(type) == "Radiobutton" || std::string(type) == "Checkbutton") e->props.set("text", name);
    e->x = x;
    e->y = y;
    e->w = w;
    e->h = h;
    p.elements.push_back(e);
  };
  add("w0001", "Radiobutton", "Bug", 30, 40, 100, 30);
  add("w0002", "Radiobutton", "Idea", 30, 80, 100, 30);
  add("w0003", "Radiobutton", "Yes", 270, 40, 100, 30);
  add("w0004", "Radiobutton", "No", 270, 80, 100, 30);
  add("w0005", "Radiobutton", "Email", 30, 200, 100, 30);
  add("w0006", "Radiobutton", "Phone", 150, 200, 100, 30);
  add("w0007", "Frame", "kind", 20, 30, 200, 100);
  add("w0008", "Frame", "reply", 260, 30, 200, 100);
  add("w0009", "Checkbutton", "Urgent", 30, 250, 100, 30);
  add("w0010", "Button", "send", 390, 250, 100, 32);
  add("w0011", "Entry", "who", 270, 200, 180, 30);
  return p;
}

}  // namespace

class ExportedWindow : public GuiTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    if (IsSkipped()) return;
    preview::set_ready_hook([this](tk::Interp& p) { previews.push_back(std::make_shared<tk::Interp>(p.raw())); });
  }
  void TearDown() override {
    preview::set_ready_hook(nullptr);
    steps.reset();
    GuiTest::TearDown();
  }
  // Runs check on the preview of the project from inside Render View, then
  // closes both windows; a watchdog closes them should the check hang.
  void in_preview(Project project, const std::function<void(tk::Interp&)>& check) {
    *app->project = std::move(project);
    app->editor->rebuild_from_project();
    steps = std::make_unique<Steps>(ip());
    steps->start({[&] {
      ASSERT_EQ(previews.size(), 1u);
      check(*previews[0]);
      wm_close(*previews[0]);
      app->dirty = false;
      wm_close(ip());
    }});
    std::string watchdog = ip().create_command(
        [this](const tk::Args&) {
          ADD_FAILURE() << "watchdog: windows left open";
          for (auto& p : previews)
            if (!Tcl_InterpDeleted(p->raw())) p->try_call({"destroy", "."});
          ip().try_call({"destroy", "."});
          return tk::Code::Ok;
        },
        "watchdog");
    ip().call({"after", 30000, tk::Obj::list({watchdog})});
    app->render_view();
    EXPECT_TRUE(steps->all_ran());
  }

  std::vector<std::shared_ptr<tk::Interp>> previews;
  std::unique_ptr<Steps> steps;
};

// Two questions and a pair outside any Frame, each its own choice; each
// group's variable holds the chosen id; the Frames, made after their radio
// buttons, lie beneath them, so the pointer meets each radio button.
TEST_P(ExportedWindow, RadioGroupsInFramesHoldTheirOwnChoiceInRenderView) {
  std::vector<std::string> seen;
  in_preview(feedback_form(GetParam()), [&](tk::Interp& pv) {
    auto q = [&](std::initializer_list<tk::Obj> words) { return pv.call(words).str(); };
    q({"update"});
    // The widgets in the order they were made: the stacking order puts the
    // Frames first.
    std::vector<std::string> kids;
    for (auto& w : pv.call({"winfo", "children", ".!frame"}).elements(pv.raw())) kids.push_back(w.str());
    ASSERT_EQ(kids.size(), 11u);
    EXPECT_EQ(q({"winfo", "class", kids[0]}), "Frame");
    EXPECT_EQ(q({"winfo", "class", kids[1]}), "Frame");
    std::map<std::string, std::string> radio;  // text -> path
    for (const auto& w : kids)
      if (q({"winfo", "class", w}) == "TRadiobutton") radio[q({w, "cget", "-text"})] = w;
    ASSERT_EQ(radio.size(), 6u);
    auto state = [&] {
      std::string out;
      for (const char* t : {"Bug", "Idea", "Yes", "No", "Email", "Phone"})
        if (q({radio[t], "instate", "selected"}) == "1") out += std::string(t) + " ";
      out += "/";
      for (const char* t : {"Bug", "Yes", "Email"}) out += " " + q({"set", q({radio[t], "cget", "-variable"})});
      return out;
    };
    seen.push_back(state());
    for (const char* t : {"Bug", "Yes", "Idea", "Email", "No", "Phone"}) {
      const std::string& w = radio[t];
      const long x = std::stol(q({"winfo", "rootx", w})) + 8, y = std::stol(q({"winfo", "rooty", w})) + 15;
      EXPECT_EQ(q({"winfo", "containing", x, y}), w) << t;
      for (const char* event : {"<Enter>", "<ButtonPress-1>", "<ButtonRelease-1>", "<Leave>"})
        q({"event", "generate", w, event, "-x", 8, "-y", 15});
      q({"update"});
      seen.push_back(state());
    }
  });
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "/   ",
                      "Bug / w0001  ",
                      "Bug Yes / w0001 w0003 ",
                      "Idea Yes / w0002 w0003 ",
                      "Idea Yes Email / w0002 w0003 w0005",
                      "Idea No Email / w0002 w0004 w0005",
                      "Idea No Phone / w0002 w0004 w0006",
                  }));
}

// On screen, in the preview: an unchosen indicator is an outline around the
// field colour, a chosen one shows its mark in the text colour, also under
// the pointer and pressed; the focus ring of each kind that takes the focus
// appears in a colour at 3:1 or more against the colours beside it.
TEST_P(ExportedWindow, IndicatorsMarksAndFocusRingsReadOnScreen) {
  const ThemeColours& c = theme_row(GetParam()).colours;
  const Rgb fg = rgb(std::string(c.fg)), field = rgb(std::string(c.entry_bg));
  in_preview(feedback_form(GetParam()), [&](tk::Interp& pv) {
    auto q = [&](std::initializer_list<tk::Obj> words) { return pv.call(words).str(); };
    q({"update"});
    std::map<std::string, std::string> widget;  // text or class -> path
    for (auto& w : pv.call({"winfo", "children", ".!frame"}).elements(pv.raw())) {
      const std::string cls = q({"winfo", "class", w});
      widget[cls == "TRadiobutton" || cls == "TCheckbutton" ? q({w, "cget", "-text"}) : cls] = w.str();
    }
    // The indicator's box: the columns of the middle row that Tk gives it.
    auto indicator = [&](const std::string& w) {
      const int h = std::stoi(q({"winfo", "height", w}));
      int x0 = -1, x1 = -1;
      for (int x = 0; x < 40; ++x)
        if (q({w, "identify", "element", x, h / 2}).find("indicator") != std::string::npos) (x0 < 0 ? x0 : x1) = x, x1 = x;
      return std::pair{x0, x1};
    };
    for (const char* name : {"Bug", "Urgent"}) {
      SCOPED_TRACE(name);
      const std::string& w = widget[name];
      auto [x0, x1] = indicator(w);
      ASSERT_GE(x1 - x0, 8);
      // The indicator itself within its margins (1 1 4 1), its middle.
      const int cx = (x0 + 1 + x1 - 4) / 2, cy = std::stoi(q({"winfo", "height", w})) / 2;
      // How many pixels of the mark's colour stand inside the outline.
      auto look = [&](const char* what) {
        auto px = pixels(pv, w);
        const Rgb around = px[1][1];
        std::set<Rgb> in_box;
        for (int y = cy - 6; y <= cy + 6; ++y)
          for (int x = x0; x <= x1; ++x) in_box.insert(px[y][x]);
        int marks = 0;
        for (int y = cy - 2; y <= cy + 2; ++y)
          for (int x = x0 + 4; x <= x1 - 7; ++x) marks += px[y][x] == fg;
        SCOPED_TRACE(what);
        EXPECT_TRUE(in_box.count(fg)) << "no outline in the text colour";
        EXPECT_GE(contrast(fg, around), 3) << text(around);
        EXPECT_GE(contrast(fg, field), 3);
        return marks;
      };
      EXPECT_EQ(pixels(pv, w)[cy][cx], field) << "the unchosen field";
      EXPECT_EQ(look("unchosen"), 0);
      for (const char* event : {"<Enter>", "<ButtonPress-1>", "<ButtonRelease-1>"})
        q({"event", "generate", w, event, "-x", cx, "-y", cy});
      EXPECT_GT(look("chosen, under the pointer"), 0);
      q({"event", "generate", w, "<ButtonPress-1>", "-x", cx, "-y", cy});
      EXPECT_GT(look("pressed"), 0);
      // A second click keeps a radio button chosen and clears a check button.
      q({"event", "generate", w, "<ButtonRelease-1>", "-x", cx, "-y", cy});
      q({"event", "generate", w, "<Leave>", "-x", cx, "-y", cy});
      EXPECT_EQ(look("clicked twice") > 0, std::string(name) == "Bug");
    }
    // Focus rings: what changes when the widget takes the focus is the ring,
    // all in the text colour, each of its pixels at 3:1 or more against what
    // the pixel showed before. An entry's ring is two lines, its border and
    // its inner bevel; the inner one, drawn on the field, is the whole ring.
    for (const std::string& w : {widget["Bug"], widget["Urgent"], widget["TButton"], widget["TEntry"]}) {
      SCOPED_TRACE(w);
      q({"focus", "-force", "."});
      auto before = pixels(pv, w);
      q({"focus", "-force", w});
      q({w, "configure", "-cursor", ""});
      auto after = pixels(pv, w);
      std::set<Rgb> ring;
      size_t changed = 0, strong = 0;
      for (size_t y = 0; y < after.size(); ++y)
        for (size_t x = 0; x < after[y].size(); ++x)
          if (!(after[y][x] == before[y][x])) {
            ring.insert(after[y][x]);
            ++changed;
            strong += contrast(after[y][x], before[y][x]) >= 3;
          }
      ASSERT_GT(changed, 0u) << "no focus ring";
      EXPECT_EQ(ring, (std::set<Rgb>{fg})) << text(*ring.rbegin());
      if (w == widget["TEntry"]) {
        const size_t width = after[0].size(), height = after.size();
        EXPECT_GE(strong, 2 * (width - 4) + 2 * (height - 4) - 4);
      } else {
        EXPECT_EQ(strong, changed);
      }
    }
  });
}

// On screen, in the preview, without the focus: the outermost line of each
// control that draws an edge (entry, button, text) stands at 3:1 or more
// against the window around it, in the middle of each of its four sides.
TEST_P(ExportedWindow, UnfocusedEdgesReadOnScreen) {
  const Rgb surface = rgb(std::string(theme_row(GetParam()).colours.surface));
  Project p("Edges", GetParam());
  p.canvas_w = 400;
  p.canvas_h = 260;
  const std::pair<const char*, const char*> kinds[] = {{"w0001", "Entry"}, {"w0002", "Button"}, {"w0003", "Text"}};
  int y = 20;
  for (const auto& [id, type] : kinds) {
    auto e = std::make_shared<GUIElement>(id, type);
    e->x = 40;
    e->y = y;
    e->w = 160;
    e->h = type == std::string("Text") ? 80 : 32;
    y += e->h + 30;
    p.elements.push_back(e);
  }
  in_preview(std::move(p), [&](tk::Interp& pv) {
    auto q = [&](std::initializer_list<tk::Obj> words) { return pv.call(words).str(); };
    q({"focus", "-force", "."});
    q({"update"});
    EXPECT_EQ(pixels(pv, ".!frame")[5][5], surface);
    size_t checked = 0;
    for (auto& w : pv.call({"winfo", "children", ".!frame"}).elements(pv.raw())) {
      const std::string cls = q({"winfo", "class", w});
      SCOPED_TRACE(cls);
      auto px = pixels(pv, w.str());
      ASSERT_GE(px.size(), 10u);
      const size_t h = px.size(), wd = px[0].size();
      for (const Rgb& edge : {px[0][wd / 2], px[h - 1][wd / 2], px[h / 2][0], px[h / 2][wd - 1]}) {
        EXPECT_GE(contrast(edge, surface), 3) << text(edge) << " on " << text(surface);
        ++checked;
      }
    }
    EXPECT_EQ(checked, 12u);
  });
}

std::vector<std::string> theme_names() {
  std::vector<std::string> out;
  for (const ThemeRow& row : THEMES) out.emplace_back(row.name);
  return out;
}

INSTANTIATE_TEST_SUITE_P(Themes, ExportedWindow, ::testing::ValuesIn(theme_names()),
                         [](const auto& info) {
                           std::string name = info.param;  // a test name takes letters, digits and '_'
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });
