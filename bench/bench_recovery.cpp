// The recovery copy kept current while the program runs: what an inspector
// commit and a drag step cost at 10,000 elements with copies kept and
// without, at a user's pace (one action per 16 ms frame, so that the copy's
// timer fires as often as it would), and what one copy costs at 10,000 and
// 100,000 elements: the snapshot on the main thread and the write (text,
// file, flush to disk) on the worker.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "core/recovery/recovery_keeper.h"
#include "ui/app.h"

using namespace quorvane;
using Clock = std::chrono::steady_clock;

namespace {

// Copies go to a scratch state folder, removed at the end.
struct ScratchState {
  std::string path;
  ScratchState() {
    char t[] = "/tmp/qv-bench-rec-XXXXXX";
    path = mkdtemp(t);
    setenv("XDG_STATE_HOME", path.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (path + "/run").c_str(), 1);
  }
  ~ScratchState() { std::filesystem::remove_all(path); }
};
ScratchState& scratch() {
  static ScratchState s;
  return s;
}

Project project_of(int n) {
  Project p;
  for (int i = 0; i < n; ++i) {
    auto e = std::make_shared<GUIElement>("w" + std::to_string(100000 + i),
                                          std::string(WIDGET_KINDS[i % std::size(WIDGET_KINDS)].type));
    e->x = (i * 37) % 1100;
    e->y = (i * 53) % 700;
    e->props = EditorSurface::_default_props_for(e->type);
    p.elements.push_back(e);
  }
  return p;
}

QuorvaneApp& shared_app() {
  static std::unique_ptr<QuorvaneApp> app = [] {
    scratch();
    auto a = std::make_unique<QuorvaneApp>();
    a->interp().call({"update"});
    return a;
  }();
  return *app;
}

// Args: the action (0 inspector commit, 1 drag step) and whether copies are
// kept. Runs without copies come first: keeping them is switched on once,
// for good. Each action is timed with the events it leaves (the copy's
// timer, idle callbacks) handled; the counter copies tells how many copies
// were taken meanwhile.
void BM_ActionWithCopies(benchmark::State& state) {
  QuorvaneApp& app = shared_app();
  tk::Interp& ip = app.interp();
  const int action = static_cast<int>(state.range(0));
  static bool keeping = false;
  if (state.range(1) && !keeping) {
    app.keep_copies_while_running();
    keeping = true;
  }
  *app.project = project_of(10000);
  app.editor->rebuild_from_project();
  const std::string id = app.project->elements[5000]->id;
  app.editor->select(id);
  ip.call({"update"});
  const std::string folder = scratch().path + "/quorvane/recovery";
  std::vector<double> times;
  size_t k = 0;
  auto next_frame = Clock::now();
  std::filesystem::file_time_type last_copy{};
  int copies = 0;
  for (auto _ : state) {
    next_frame += std::chrono::milliseconds(16);
    std::this_thread::sleep_until(next_frame);
    ++k;
    const auto t0 = Clock::now();
    if (action == 0) {
      ip.set_var(app.inspector->vars["text"], "caption " + std::to_string(k));
      app.inspector->_commit("text");
    } else {
      if (k % 4 == 1) app.editor->_on_widget_click(5, 5, id);
      app.editor->_on_widget_drag(5 + 10 * static_cast<int>(k % 4), 25, id);
    }
    ip.call({"update"});
    const double dt = std::chrono::duration<double>(Clock::now() - t0).count();
    times.push_back(dt * 1e3);
    state.SetIterationTime(dt);
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
      if (e.path().extension() != ".json") continue;
      const auto t = e.last_write_time(ec);
      if (!ec && t != last_copy) {
        last_copy = t;
        ++copies;
      }
    }
  }
  state.counters["ms_mean"] = std::accumulate(times.begin(), times.end(), 0.0) / static_cast<double>(times.size());
  std::nth_element(times.begin(), times.begin() + static_cast<long>(times.size() / 2), times.end());
  state.counters["ms_median"] = times[times.size() / 2];
  state.counters["copies"] = copies;
  app.dirty = false;
}
BENCHMARK(BM_ActionWithCopies)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"commit0_drag1", "kept"})
    ->UseManualTime()
    ->Iterations(600)
    ->Unit(benchmark::kMicrosecond);

// One copy at n elements: the snapshot (main thread) and the write.
void BM_OneCopy(benchmark::State& state) {
  scratch();
  const Project project = project_of(static_cast<int>(state.range(0)));
  RecoveryKeeper keeper;
  std::vector<double> snap_ms, write_ms;
  for (auto _ : state) {
    auto t0 = Clock::now();
    RecoveryKeeper::Snapshot snapshot{RecoveryKeeper::snapshot_of(project), std::nullopt, std::nullopt};
    auto t1 = Clock::now();
    keeper.write_now(snapshot);
    auto t2 = Clock::now();
    snap_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    write_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
  }
  keeper.remove();
  auto median = [](std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  state.counters["snapshot_ms"] = median(snap_ms);
  state.counters["write_ms"] = median(write_ms);
}
BENCHMARK(BM_OneCopy)->Arg(10000)->Arg(100000)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
