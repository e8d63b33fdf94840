// Render View against a separate Python process, in the same run.
//
// Both sides run the same exported script to the same point: the preview
// built, titled "[Render View] ...", and idle after one `update` (mapped and
// drawn). Timed: from the call of preview::render (in-process) or the spawn
// of /usr/bin/python3 (separate process) to that point; tearing the window
// down afterwards is not timed on either side.
//
// - RenderView/first: the first Render View of a process (a fresh process
//   running this binary in --first-render mode: embedded Python starts,
//   tkinter loads, then the preview is built).
// - RenderView/later: further Render Views in a process whose Python is up.
// - Python3Process: `python3 script.py` up to the same point.
// Each Render View runs while a Tk main window stands in for the program's
// (Tk already loaded, display open), as in the program.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ui/editor_surface.h"
#include "core/export/generator.h"
#include "core/project/model.h"
#include "core/project/widget_kinds.h"
#include "ui/preview.h"
#include "tk/tk.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using quorvane::Project;
namespace preview = quorvane::preview;
namespace tk = quorvane::tk;

// The export of a project with n elements of the seven types, laid out on
// the 1200x800 canvas with the editor's default texts, every fifth in a font.
std::string exported_script(int n) {
  Project project;
  const size_t KINDS = std::size(quorvane::WIDGET_KINDS);
  for (int i = 0; i < n; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "w%04d", i + 1);
    auto e = std::make_shared<quorvane::GUIElement>(id, std::string(quorvane::WIDGET_KINDS[i % KINDS].type));
    e->props = quorvane::EditorSurface::_default_props_for(e->type);
    if (i % 5 == 0) e->props.set("font", "Arial 12 bold");
    e->x = (i % 9) * 130;
    e->y = (i / 9 % 24) * 32;
    e->w = 120;
    e->h = 32;
    project.elements.push_back(e);
  }
  return quorvane::export_python(project, "PreviewApp");
}

// The same script as a program that stops at the same point and says so.
std::string separate_process_script(int n) {
  std::string s = exported_script(n);
  s = s.substr(0, s.find("\nif __name__ == '__main__':\n"));
  return s +
         "\nimport sys\n_app = PreviewApp()\n_app.title('[Render View] Quorvane Project')\n_app.update()\n"
         "sys.stdout.write('idle\\n')\nsys.stdout.flush()\n";
}

std::filesystem::path g_temp_dir;  // removed at the end of the run

std::string write_temp(const std::string& name, const std::string& text) {
  if (g_temp_dir.empty()) {
    char tmpl[] = "/tmp/bench_render_view.XXXXXX";
    if (!mkdtemp(tmpl)) return {};
    g_temp_dir = tmpl;
  }
  std::filesystem::path p = g_temp_dir / name;
  std::ofstream(p, std::ios::binary) << text;
  return p.string();
}

// One Render View of `script` beside a stand-in main window; returns the
// seconds from the call to the idle preview. The hook closes the preview
// and the main window afterwards so that render returns.
double timed_render(const std::string& script) {
  auto main_window = tk::Interp::create_tk();
  double seconds = -1;
  Clock::time_point t0;
  preview::set_ready_hook([&](tk::Interp& p) {
    preview::modal([&] {
      p.call({"update"});
      seconds = std::chrono::duration<double>(Clock::now() - t0).count();
      std::string close = p.call({"wm", "protocol", ".", "WM_DELETE_WINDOW"}).str();
      p.call({close});
      main_window->call({"destroy", "."});
      return std::string();
    });
  });
  bool failed = false;
  t0 = Clock::now();
  preview::render(script, "PreviewApp", "Quorvane Project", [&](const std::string&, const std::string& m) {
    std::fprintf(stderr, "Render Error: %s\n", m.c_str());
    failed = true;
  });
  preview::set_ready_hook(nullptr);
  if (failed) return -1;
  return seconds;
}

// Spawns argv, waits for the line "idle" (or a number, from --first-render)
// on its standard output; returns the seconds to that line and the line.
std::pair<double, std::string> spawn_until_line(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, ""};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  auto t0 = Clock::now();
  int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return {-1, ""};
  }
  std::string line;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {-1, line};
  return {seconds, line};
}

std::map<std::string, std::vector<double>> g_times;

void record(benchmark::State& state, const std::string& key, double seconds) {
  if (seconds < 0) {
    state.SkipWithError("run failed");
    return;
  }
  state.SetIterationTime(seconds);
  g_times[key].push_back(seconds);
}

void BM_RenderViewFirst(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::string file = write_temp("embedded_" + std::to_string(n) + ".py", exported_script(n));
  for (auto _ : state) {
    auto [wall, line] = spawn_until_line({"/proc/self/exe", "--first-render", file});
    record(state, "first/" + std::to_string(n), wall < 0 ? -1 : std::atof(line.c_str()));
  }
}

void BM_RenderViewLater(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string script = exported_script(n);
  if (!preview::python_started()) timed_render(script);  // the process's first one is not "later"
  for (auto _ : state) record(state, "later/" + std::to_string(n), timed_render(script));
}

void BM_Python3Process(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::string file = write_temp("process_" + std::to_string(n) + ".py", separate_process_script(n));
  for (auto _ : state) {
    auto [seconds, line] = spawn_until_line({QV_SYSTEM_PYTHON, file});
    record(state, "process/" + std::to_string(n), line == "idle" ? seconds : -1);
  }
}

BENCHMARK(BM_Python3Process)->Arg(50)->Arg(1000)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderViewFirst)->Arg(50)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderViewLater)->Arg(50)->Arg(1000)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void print_ratios() {
  struct Goal {
    const char* name;
    const char* ours;
    const char* theirs;
    double limit;
  };
  const Goal goals[] = {
      {"first Render View, 50 elements", "first/50", "process/50", 1.1},
      {"later Render View, 50 elements", "later/50", "process/50", 0.6},
      {"later Render View, 1000 elements", "later/1000", "process/1000", 1.0},
  };
  std::printf("\nmedians against python3 as a separate process (goal: ratio <= limit)\n");
  for (const auto& g : goals) {
    double ours = median(g_times[g.ours]), theirs = median(g_times[g.theirs]);
    if (ours <= 0 || theirs <= 0) continue;
    std::printf("  %-34s %8.1f ms vs %8.1f ms  ratio %.2f (limit %.1f) %s\n", g.name, ours * 1e3, theirs * 1e3,
                ours / theirs, g.limit, ours / theirs <= g.limit ? "ok" : "OVER");
  }
}

// --first-render FILE: one Render View in this fresh process; prints its
// seconds to the idle preview.
int first_render(const char* file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  double seconds = timed_render(text.str());
  std::printf("%.6f\n", seconds);
  std::fflush(stdout);
  return seconds < 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--first-render") == 0) return first_render(argv[2]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_ratios();
  std::error_code ignored;
  if (!g_temp_dir.empty()) std::filesystem::remove_all(g_temp_dir, ignored);
  return 0;
}
