// export_python on large projects, against CPython merely compiling the
// script it writes. Counters: export_ms (mean per export), py_compile_ms (best
// of three compile() calls in a python3 subprocess), speedup (their ratio).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/export/generator.h"
#include "core/project/widget_kinds.h"

using namespace quorvane;

namespace {

const size_t KINDS = std::size(WIDGET_KINDS);

// A design like a user's, scaled: every type, names on half the elements,
// texts, colours, fonts, tags, and a command on most Buttons.
Project make_project(int n) {
  Project p("Benchmark \u00e9", "dark");
  // The id is padded to at least four digits and then grows: i = 0 gives "w0001", i = 99999 gives
  // "w100000", which with its terminator still fits the 16 bytes.
  char id[16];
  for (int i = 0; i < n; ++i) {
    std::snprintf(id, sizeof id, "w%04d", i + 1);
    auto e = std::make_shared<GUIElement>(id, std::string(WIDGET_KINDS[i % KINDS].type));
    if (i % 2 == 0) e->name = "field " + std::to_string(i);
    e->x = (i * 10) % 1200;
    e->y = (i * 7) % 800;
    // Every fifth text carries non-ASCII letters, double quotes and a newline, so the export has
    // to cope with more than plain captions.
    e->props.set("text", i % 5 == 0 ? "Gr\u00f6\u00dfe \"" + std::to_string(i) + "\"\n" : "Item " + std::to_string(i));
    if (i % 3 == 0) e->props.set("bg", "#10131a");
    if (i % 4 == 0) e->props.set("fg", "#e6e6e6");
    // Both spellings of a font occur: i = 0 and 12 get the plain string, i = 6 and 18 the tuple
    // form.
    if (i % 6 == 0) e->props.set("font", i % 12 == 0 ? "Arial 12 bold" : "('Courier', 10)");
    // The number wraps at 500, so large projects reuse command texts: i = 7 and i = 507 would both
    // give "on action 7".
    if (widget_kind(e->type).has_command() && i % 10 != 0) e->props.set("command", "on action " + std::to_string(i % 500));
    if (i % 8 == 0) e->tags = {"io", "main"};
    p.elements.push_back(e);
  }
  return p;
}

// Best of three compile() calls of the script, in seconds; -1 on failure.
double python_compile_seconds(const std::string& script) {
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char dir_pattern[] = "/tmp/qvbenchXXXXXX";
  if (mkdtemp(dir_pattern) == nullptr) return -1;
  std::filesystem::path dir(dir_pattern);
  // Each unnamed stream is closed at the end of its statement, so both files are complete before
  // Python starts.
  std::ofstream(dir / "script.py", std::ios::binary) << script;
  std::ofstream(dir / "timer.py") << "import sys, time\n"
                                      "text = open(sys.argv[1], encoding='utf-8').read()\n"
                                      "best = None\n"
                                      "for _ in range(3):\n"
                                      "    t = time.perf_counter()\n"
                                      "    compile(text, 'x', 'exec')\n"
                                      "    t = time.perf_counter() - t\n"
                                      "    best = t if best is None else min(best, t)\n"
                                      "print(best)\n";
  std::string cmd = std::string(QV_SYSTEM_PYTHON) + " '" + (dir / "timer.py").string() + "' '" +
                    (dir / "script.py").string() + "'";
  double seconds = -1;
  if (FILE* f = popen(cmd.c_str(), "r")) {
    // A Python run that fails prints no number, which leaves the -1 for the caller to test.
    if (std::fscanf(f, "%lf", &seconds) != 1) seconds = -1;
    pclose(f);
  }
  std::filesystem::remove_all(dir);
  return seconds;
}

void BM_ExportPython(benchmark::State& state) {
  const Project project = make_project(static_cast<int>(state.range(0)));
  // Declared outside the loop because the last export is compiled and measured afterwards.
  std::string script;
  double total = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    script = export_python(project);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(script.data());
  }
  double export_s = total / static_cast<double>(state.iterations());
  // Runs once after the loop, so the subprocess adds nothing to the export times.
  double compile_s = python_compile_seconds(script);
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(script.size()) * state.iterations());
  state.counters["export_ms"] = export_s * 1e3;
  state.counters["py_compile_ms"] = compile_s * 1e3;
  // A failed compile shows as speedup 0 beside a py_compile_ms of -1000.
  state.counters["speedup"] = compile_s > 0 ? compile_s / export_s : 0;
  state.counters["script_MB"] = static_cast<double>(script.size()) / 1e6;
}

}  // namespace

BENCHMARK(BM_ExportPython)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

BENCHMARK_MAIN();
