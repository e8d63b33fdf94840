// Editor benchmarks on a real display: rebuild against a raw-Tk floor script,
// per-action costs at 10 and 10,000 elements (the drag step and delete against
// the same done by raw Tk), start-up against the same window built by a Tcl
// script (and a bare Tk window), and one inspector commit.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <memory>
#include <string>
#include <vector>
#include <algorithm>
#include <numeric>

#include "core/export/menu_commands.h"
#include "core/project/model.h"
#include "core/project/widget_kinds.h"
#include "ui/app.h"
#include "ui/app_identity.h"
#include "ui/palette_panel.h"
#include "ui/themes.h"

using namespace quorvane;
using Clock = std::chrono::steady_clock;

namespace {

const size_t KINDS = std::size(WIDGET_KINDS);

Project mixed_project(int n) {
  Project p;
  for (int i = 0; i < n; ++i) {
    auto e = std::make_shared<GUIElement>("w" + std::to_string(100000 + i), std::string(WIDGET_KINDS[i % KINDS].type));
    e->x = (i * 37) % 1100;
    e->y = (i * 53) % 700;
    e->props = EditorSurface::_default_props_for(e->type);
    p.elements.push_back(e);
  }
  return p;
}

// The same widgets, options, places and three bindings as a plain Tcl script.
std::string floor_script(const Project& p, const std::string& parent, const ThemeColours& t) {
  std::string s;
  int n = 0;
  for (const auto& e : p.elements) {
    std::string w = parent + ".f" + std::to_string(n++);
    const WidgetKind& kind = widget_kind(e->type);
    std::string text = e->props.contains("text") ? e->props.find("text")->as_string() : "";
    s += std::string(kind.tk_command) + " " + w;
    if (kind.tk_panel_background) s += " -background " + std::string(t.panel);
    for (const KindOption& o : kind.tk_options) s += " " + std::string(o.name) + " {" + std::string(o.value) + "}";
    if (kind.text == KindText::Caption) s += "; " + w + " configure -text {" + text + "}";
    if (kind.text == KindText::Body) s += "; " + w + " delete 1.0 end; " + w + " insert 1.0 {" + text + "}";
    s += "\n";
    s += "place " + w + " -x " + std::to_string(e->x) + " -y " + std::to_string(e->y) + " -width " +
         std::to_string(e->w) + " -height " + std::to_string(e->h) + "\n";
    s += "bind " + w + " <Button-1> {floor_cb press " + std::to_string(n) + " %x %y}\n";
    s += "bind " + w + " <B1-Motion> {floor_cb motion " + std::to_string(n) + " %x %y}\n";
    s += "bind " + w + " <ButtonRelease-1> {floor_cb release " + std::to_string(n) + " %x %y}\n";
  }
  return s;
}

// The frame that holds the floor's widgets: over the design surface, so both
// stand in the same place on the same display.
void make_floor_frame(tk::Interp& ip, const std::string& parent) {
  ip.call({"frame", parent});
  ip.call({"place", parent, "-x", 0, "-y", 0, "-relwidth", 1, "-relheight", 1});
}

QuorvaneApp& shared_app() {
  static std::unique_ptr<QuorvaneApp> app = [] {
    auto a = std::make_unique<QuorvaneApp>();
    a->interp().call({"update"});
    return a;
  }();
  return *app;
}

// Args: the number of elements, and whether the main window's progress
// report (status line and redraw, from 2,000 elements on) is on.
void BM_Rebuild(benchmark::State& state) {
  QuorvaneApp& app = shared_app();
  auto& ip = app.interp();
  int n = static_cast<int>(state.range(0));
  static const EditorSurface::ProgressFn progress = app.editor->on_progress;
  app.editor->on_progress = state.range(1) ? progress : nullptr;
  Project p = mixed_project(n);
  double ours = 0, floor = 0;
  ip.eval_literal("proc floor_cb {args} { return -code break }");
  const std::string floor_parent = app.editor->surface + ".floor";
  std::string script = floor_script(p, floor_parent, app.t);
  for (auto _ : state) {
    *app.project = p;
    auto t0 = Clock::now();
    app.editor->rebuild_from_project();
    ip.call({"update"});
    auto t1 = Clock::now();
    app.editor->clear();
    ip.call({"update"});

    make_floor_frame(ip, floor_parent);
    ip.call({"update"});
    auto t2 = Clock::now();
    ip.call({"eval", script});
    ip.call({"update"});
    auto t3 = Clock::now();
    ip.call({"destroy", floor_parent});
    ip.call({"update"});
    ours += std::chrono::duration<double, std::milli>(t1 - t0).count();
    floor += std::chrono::duration<double, std::milli>(t3 - t2).count();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.counters["ours_ms"] = ours / state.iterations();
  state.counters["floor_ms"] = floor / state.iterations();
  state.counters["ratio"] = ours / floor;
  app.editor->on_progress = progress;
}
BENCHMARK(BM_Rebuild)
    ->Args({1000, 1})
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
// One run of 20,000 (with its floor) takes a minute or more.
BENCHMARK(BM_Rebuild)->Args({20000, 1})->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
// 50,000 elements take minutes per run (Tk's cost, the floor's too): only
// with QV_BENCH_LARGE=1 in the environment.
const bool LARGE_REBUILD = [] {
  const char* v = std::getenv("QV_BENCH_LARGE");
  if (v && std::string_view(v) == "1")
    benchmark::RegisterBenchmark("BM_Rebuild", BM_Rebuild)
        ->Args({50000, 1})
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  return true;
}();

double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// One action (select, drag step, delete) at n elements, until Tk is idle.
// Whatever the action before it left for the idle loop is done first, so
// only the action itself is timed. The counter ms_median is the median.
void BM_Actions(benchmark::State& state) {
  QuorvaneApp& app = shared_app();
  auto& ip = app.interp();
  int n = static_cast<int>(state.range(0));
  int which = static_cast<int>(state.range(1));
  *app.project = mixed_project(n);
  app.editor->rebuild_from_project();
  ip.call({"update"});
  size_t k = 0;
  std::vector<double> times;
  std::string id;
  for (auto _ : state) {
    auto& els = app.project->elements;
    // A drag is a press and then a run of motion steps: each element gets a
    // press and four steps; each step is one timed action.
    bool fresh = which != 1 || k % 4 == 0;
    if (fresh) id = els[(k * 7919) % els.size()]->id;
    ++k;
    if (which == 1 && fresh) app.editor->_on_widget_click(5, 5, id);
    if (which == 2) app.editor->select(id);
    ip.call({"update", "idletasks"});
    auto t0 = Clock::now();
    if (which == 0) app.editor->_on_widget_click(5, 5, id);
    else if (which == 1) app.editor->_on_widget_drag(5 + 10 * (k % 4), 25, id);
    else app.editor->_delete_selected();
    ip.call({"update", "idletasks"});
    double dt = std::chrono::duration<double>(Clock::now() - t0).count();
    times.push_back(dt * 1e3);
    state.SetIterationTime(dt);
    if (which == 2 && els.size() < static_cast<size_t>(n) / 2) {
      state.PauseTiming();
      *app.project = mixed_project(n);
      app.editor->rebuild_from_project();
      ip.call({"update"});
      state.ResumeTiming();
    }
  }
  state.counters["ms_median"] = median(times);
}
BENCHMARK(BM_Actions)
    ->ArgsProduct({{10, 10000}, {0, 1, 2}})
    ->ArgNames({"n", "select0_drag1_delete2"})
    ->UseManualTime()
    ->Iterations(600)
    ->Unit(benchmark::kMicrosecond);

// The drag step and delete of BM_Actions, timed alone, `count` of them on
// ours at n elements.
std::vector<double> our_steps(QuorvaneApp& app, int n, int which, int count) {
  auto& ip = app.interp();
  *app.project = mixed_project(n);
  app.editor->rebuild_from_project();
  ip.call({"update"});
  std::vector<double> times;
  std::string id;
  for (int k = 0; k < count; ++k) {
    auto& els = app.project->elements;
    if (which == 2 || k % 4 == 0) {  // four steps per dragged element
      id = els[(static_cast<size_t>(k) * 7919) % els.size()]->id;
      app.editor->_on_widget_click(5, 5, id);
      ip.call({"update", "idletasks"});
    }
    auto t0 = Clock::now();
    if (which == 1) app.editor->_on_widget_drag(5 + 10 * ((k + 1) % 4), 25, id);
    else app.editor->_delete_selected();
    ip.call({"update", "idletasks"});
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  app.editor->clear();
  ip.call({"update"});
  return times;
}

// The same steps done by Tk alone (one `place`, one `destroy` among n plain
// widgets made by the floor script): Tk's own walk over the surface's
// children and the placer's list.
std::vector<double> floor_steps(QuorvaneApp& app, int n, int which, int count) {
  auto& ip = app.interp();
  ip.eval_literal("proc floor_cb {args} { return -code break }");
  const std::string parent = app.editor->surface + ".floor";
  make_floor_frame(ip, parent);
  ip.call({"eval", floor_script(mixed_project(n), parent, app.t)});
  ip.call({"update"});
  std::vector<int> alive(n);
  for (int i = 0; i < n; ++i) alive[i] = i;
  size_t pos = 0;
  std::vector<double> times;
  for (int k = 0; k < count; ++k) {
    if (which == 2 || k % 4 == 0) pos = (static_cast<size_t>(k) * 7919) % alive.size();
    std::string w = parent + ".f" + std::to_string(alive[pos]);
    auto t0 = Clock::now();
    if (which == 1) ip.call({"place", w, "-x", 10 * ((k + 1) % 4), "-y", 20, "-width", 120, "-height", 32});
    else ip.call({"destroy", w});
    ip.call({"update", "idletasks"});
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    if (which == 2) alive.erase(alive.begin() + static_cast<long>(pos));
  }
  ip.call({"destroy", parent});
  ip.call({"update"});
  return times;
}

// The drag step and delete at n elements against raw Tk, in one run: blocks
// of steps on ours and on the floor in turn, so that a change in the
// machine's load meets both. Counters: the medians and their ratio.
void BM_ActionsVsFloor(benchmark::State& state) {
  QuorvaneApp& app = shared_app();
  int n = static_cast<int>(state.range(0));
  int which = static_cast<int>(state.range(1));
  // Deletes stop well before half the widgets are gone.
  const int block = which == 2 ? std::min(150, std::max(1, n / 4)) : 150;
  std::vector<double> ours, floor;
  for (auto _ : state) {
    auto a = our_steps(app, n, which, block);
    auto b = floor_steps(app, n, which, block);
    ours.insert(ours.end(), a.begin(), a.end());
    floor.insert(floor.end(), b.begin(), b.end());
    state.SetIterationTime(std::accumulate(a.begin(), a.end(), 0.0) / 1e3);
  }
  state.counters["ours_ms"] = median(ours);
  state.counters["floor_ms"] = median(floor);
  state.counters["ratio"] = median(ours) / median(floor);
}
BENCHMARK(BM_ActionsVsFloor)
    ->ArgsProduct({{10, 10000}, {1, 2}})
    ->ArgNames({"n", "drag1_delete2"})
    ->UseManualTime()
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);

void BM_InspectorCommit(benchmark::State& state) {
  QuorvaneApp& app = shared_app();
  auto& ip = app.interp();
  int n = static_cast<int>(state.range(0));
  *app.project = mixed_project(n);
  app.editor->rebuild_from_project();
  const std::string id = app.project->elements[n / 2]->id;
  app.editor->select(id);
  ip.call({"update"});
  int i = 0;
  for (auto _ : state) {
    ip.set_var(app.inspector->vars["text"], "caption " + std::to_string(i++));
    app.inspector->_commit("text");
    ip.call({"update", "idletasks"});
  }
}
BENCHMARK(BM_InspectorCommit)->Arg(10)->Arg(10000)->Unit(benchmark::kMicrosecond);

// The main window as a Tcl script would build it: the same menus, panes,
// palette, design surface, inspector and status line, with the same options
// and bindings; commands go to one proc.
std::string window_script(const ThemeColours& t) {
  std::string s = "proc floor_cmd {args} {}\n";
  s += "menu .menubar -tearoff 0\n. configure -menu .menubar\n";
  auto menu_of = [](std::string_view label) {
    std::string m = ".menubar.";
    for (char c : label) m += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return m;
  };
  for (std::string_view name : menu_names())
    s += "menu " + menu_of(name) + " -tearoff 0\n.menubar add cascade -label {" + std::string(name) + "} -menu " +
         menu_of(name) + "\n";
  for (const MenuRow& row : menu_rows())
    s += row.separator() ? menu_of(row.menu) + " add separator\n"
                         : menu_of(row.menu) + " add command -label {" + std::string(row.label) +
                               "} -command {floor_cmd " + std::string(row.name) + "}\n";
  s += "wm geometry . 1400x900\nwm minsize . 1100 700\n";
  s += "ttk::frame .content\npack .content -fill both -expand 1\n"
       "ttk::label .status -text Ready -anchor w\npack .status -side bottom -fill x\n"
       "ttk::panedwindow .content.panes -orient horizontal\npack .content.panes -fill both -expand 1\n";
  const std::string pal = ".content.panes.palette";
  s += "ttk::frame " + pal + "\nttk::label " + pal + ".title -text PALETTE -font {TkDefaultFont 10 bold}\n";
  s += "pack " + pal + ".title -anchor w -padx 10 -pady {10 6}\n";
  for (size_t i = 0; i < WIDGET_TYPES.size(); ++i) {
    const std::string b = pal + ".rb" + std::to_string(i);
    s += "ttk::radiobutton " + b + " -text {" + WIDGET_TYPES[i].second + "} -value {" + WIDGET_TYPES[i].first +
         "} -variable ::floor_type -command floor_cmd\npack " + b + " -anchor w -padx 12 -pady 2\n";
  }
  s += "ttk::label " + pal + ".hint -text {Pick a widget, then click on the surface to place it.\nDrag to move.}\n";
  s += "pack " + pal + ".hint -anchor w -padx 10 -pady {10 10}\n.content.panes add " + pal + " -weight 0\n";
  const std::string ed = ".content.panes.editor", sf = ed + ".surface";
  const std::string surface(t.surface), outline(t.outline);
  s += "ttk::frame " + ed + "\nframe " + sf + " -background " + surface + " -highlightthickness 1 -highlightbackground " +
       outline + " -highlightcolor " + outline + "\n";
  s += "pack " + sf + " -fill both -expand 1 -padx 8 -pady 8\n";
  for (const char* edge : {".window_right", ".window_bottom"})
    s += "frame " + sf + edge + " -background " + outline + " -borderwidth 0 -highlightthickness 0 -takefocus 0\n";
  s += "place " + sf + ".window_right -x 1200 -y 0 -width 1 -height 801\n";
  s += "place " + sf + ".window_bottom -x 0 -y 800 -width 1201 -height 1\n";
  s += "bind " + sf + " <Button-1> {floor_cmd %x %y}\nbind all <Delete> floor_cmd\n";
  for (const char* event : {"<Button-1>", "<B1-Motion>", "<ButtonRelease-1>"})
    s += "bind floor_live " + std::string(event) + " {floor_cmd %W %x %y}\n";
  s += ".content.panes add " + ed + " -weight 1\n";
  const std::string in = ".content.panes.inspector", form = in + ".form";
  s += "ttk::frame " + in + "\nttk::label " + in + ".title -text INSPECTOR -font {TkDefaultFont 10 bold}\n";
  s += "pack " + in + ".title -anchor w -padx 10 -pady {10 6}\nttk::frame " + form + "\n";
  s += "pack " + form + " -fill both -expand 1 -padx 10 -pady {0 10}\n";
  int separators = 0;
  for (const InspectorField& f : INSPECTOR_FIELD_SPECS) {
    const std::string key(f.key), r = form + "." + key;
    s += "ttk::frame " + r + "\npack " + r + " -fill x -pady 4\nttk::label " + r + ".l -text {" + key +
         "} -width 12\npack " + r + ".l -side left\nset ::floor_inspector(" + key + ") {}\n";
    s += "ttk::entry " + r + ".e -textvariable ::floor_inspector(" + key + ")\npack " + r +
         ".e -side left -fill x -expand 1\n";
    for (const char* event : {"<Return>", "<FocusOut>", "<FocusIn>"})
      s += "bind " + r + ".e " + event + " {floor_cmd " + key + "}\n";
    if (f.place.separator_after) {
      const std::string sep = form + ".sep" + std::to_string(++separators);
      s += "ttk::separator " + sep + " -orient horizontal\npack " + sep + " -fill x -pady 8\n";
    }
  }
  s += "ttk::label " + in + ".info -text {Select a widget to edit properties.}\npack " + in +
       ".info -anchor w -padx 10 -pady {0 6}\n";
  s += "ttk::label " + in + ".help -text {Field help will appear here.} -wraplength 260\npack " + in +
       ".help -fill x -padx 10 -pady {0 10}\n.content.panes add " + in + " -weight 0\n";
  s += "wm title . {Quorvane v0.1.0  |  untitled.json}\n";
  return s;
}

// Start-up until idle, against the same main window built by a Tcl script
// (the floor) and a bare Tk main window, each with the same theme set-up.
// Each start-up runs in a fresh process (this program again, with
// --startup-child), as a user's start does: Tcl, Tk and font set-up are
// paid in full by each, and none inherits another's caches.
double startup_child(std::string_view which) {
  auto t0 = Clock::now();
  if (which == "ours") {
    QuorvaneApp app;
    app.interp().call({"update"});
  } else if (which == "script") {
    auto ip = tk::Interp::create_tk(APP_NAME);
    const ThemeColours t = apply_theme(*ip, ".", "dark");
    ip->call({"eval", window_script(t)});
    set_window_icon(*ip);
    ip->call({"update"});
  } else {
    auto ip = tk::Interp::create_tk();
    apply_theme(*ip, ".", "dark");
    ip->call({"wm", "geometry", ".", "1400x900"});
    ip->call({"update"});
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double run_startup_child(const char* which) {
  std::string cmd = "/proc/" + std::to_string(getpid()) + "/exe --startup-child=" + which;
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) return -1;
  double ms = -1;
  if (fscanf(f, "%lf", &ms) != 1) ms = -1;
  pclose(f);
  return ms;
}

void BM_Startup(benchmark::State& state) {
  std::vector<double> ours, script, bare;
  for (auto _ : state) {
    ours.push_back(run_startup_child("ours"));
    script.push_back(run_startup_child("script"));
    bare.push_back(run_startup_child("bare"));
    state.SetIterationTime(ours.back() / 1e3);
  }
  state.counters["ours_ms"] = median(ours);
  state.counters["floor_ms"] = median(script);
  state.counters["bare_ms"] = median(bare);
  state.counters["ratio"] = median(ours) / median(script);
  state.counters["vs_bare"] = median(ours) / median(bare);
}
BENCHMARK(BM_Startup)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  constexpr std::string_view child = "--startup-child=";
  if (argc > 1 && std::string_view(argv[1]).starts_with(child)) {
    std::printf("%.3f\n", startup_child(std::string_view(argv[1]).substr(child.size())));
    std::fflush(stdout);
    std::_Exit(0);  // the time is out; teardown is not part of start-up
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
