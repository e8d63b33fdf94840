// Editor benchmarks on a real display: rebuild against a raw-Tk floor script,
// per-action costs at 10 and 10,000 elements, start-up against bare Tk, and
// one inspector commit.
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

#include "core/project/widget_kinds.h"
#include "ui/app.h"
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

// The same drag step and delete done by Tk alone (one `place`, one `destroy`
// among n plain widgets made by the floor script): the part of each action
// that is Tk's own walk over the surface's children and the placer's list.
void BM_ActionsFloor(benchmark::State& state) {
  QuorvaneApp& app = shared_app();
  auto& ip = app.interp();
  int n = static_cast<int>(state.range(0));
  int which = static_cast<int>(state.range(1));
  app.editor->clear();
  ip.eval_literal("proc floor_cb {args} { return -code break }");
  const std::string parent = app.editor->surface + ".floor";
  Project p = mixed_project(n);
  const std::string script = floor_script(p, parent, app.t);
  auto build = [&] {
    ip.try_call({"destroy", parent});
    make_floor_frame(ip, parent);
    ip.call({"eval", script});
    ip.call({"update"});
  };
  build();
  std::vector<int> alive(n);
  for (int i = 0; i < n; ++i) alive[i] = i;
  size_t k = 0, pos = 0;
  std::vector<double> times;
  for (auto _ : state) {
    if (which == 2 || k % 4 == 0) pos = (k * 7919) % alive.size();  // four steps per dragged widget
    ++k;
    std::string w = parent + ".f" + std::to_string(alive[pos]);
    auto t0 = Clock::now();
    if (which == 1) ip.call({"place", w, "-x", static_cast<int>(10 * (k % 4)), "-y", 20, "-width", 120, "-height", 32});
    else ip.call({"destroy", w});
    ip.call({"update", "idletasks"});
    double dt = std::chrono::duration<double>(Clock::now() - t0).count();
    times.push_back(dt * 1e3);
    state.SetIterationTime(dt);
    if (which == 2) {
      alive.erase(alive.begin() + static_cast<long>(pos));
      if (alive.size() < static_cast<size_t>(n) / 2) {
        state.PauseTiming();
        build();
        alive.resize(n);
        for (int i = 0; i < n; ++i) alive[i] = i;
        state.ResumeTiming();
      }
    }
  }
  ip.try_call({"destroy", parent});
  state.counters["ms_median"] = median(times);
}
BENCHMARK(BM_ActionsFloor)
    ->ArgsProduct({{10, 10000}, {1, 2}})
    ->ArgNames({"n", "drag1_delete2"})
    ->UseManualTime()
    ->Iterations(600)
    ->Unit(benchmark::kMicrosecond);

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

// Start-up until idle, against a bare Tk main window with the same theme
// set-up. Each start-up runs in a fresh process (this program again, with
// --startup-child), as a user's start does: Tcl, Tk and font set-up are
// paid in full by both, and neither inherits the other's caches.
double startup_child(std::string_view which) {
  auto t0 = Clock::now();
  if (which == "ours") {
    QuorvaneApp app;
    app.interp().call({"update"});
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
  std::vector<double> ours, bare;
  for (auto _ : state) {
    ours.push_back(run_startup_child("ours"));
    bare.push_back(run_startup_child("bare"));
    state.SetIterationTime(ours.back() / 1e3);
  }
  state.counters["ours_ms"] = median(ours);
  state.counters["bare_ms"] = median(bare);
  state.counters["ratio"] = median(ours) / median(bare);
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
