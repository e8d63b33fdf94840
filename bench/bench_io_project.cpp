// load_project and save_project on projects of 10,000 and 100,000 elements,
// each against CPython doing the same work in the same run (json.load plus
// building dataclass records; json.dumps(indent=2) plus writing the file).
//
// Times are the best of the iterations, in process CPU time (the machine may
// be shared, and CPU time is what contention leaves alone) and in wall time
// (which includes waiting for fsync). The loops run back to back as
// repeated opens and saves in one program would.
//
// Counters:
//   cpu_ms, wall_ms              ours
//   py_cpu_ms, py_wall_ms        CPython's
//   cpython_x, cpython_wall_x    CPython's time / ours (goals: load >= 3, save >= 10)
//   vs_10k                       our CPU time at this size / at 10,000 elements (goal <= 11)
//   peak_heap_x                  peak bytes allocated while loading / file size (goal < 3;
//                                usual projects take 2.5 with the file's text)
//   held_heap_x                  bytes the loaded project keeps / file size (usual projects
//                                1.5; the loader refuses a file past PROJECT_MEMORY_PER_FILE_BYTE,
//                                7, plus 64 MB)
//   peak_rss_x                   peak RSS growth while loading, in a fresh child / file size
// and, for the worst shapes (BM_WorstShape, below), peak memory per file byte
// and MB/s.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"
#include "core/project/field_rows.h"
#include "core/project/file_io.h"
#include "core/project/io_project.h"
#include "core/project/widget_kinds.h"

using namespace quorvane;

// ---- heap accounting: bytes held by live allocations, and their peak.
// Counting is switched on only around the memory measurements, so that it
// does not slow the timed loops.
namespace {
std::atomic<bool> heap_counting{false};
std::atomic<long> heap_live{0};
std::atomic<long> heap_peak{0};

void* counted_alloc(size_t n) {
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  if (!heap_counting.load(std::memory_order_relaxed)) return p;
  long now = heap_live.fetch_add(static_cast<long>(malloc_usable_size(p)), std::memory_order_relaxed) +
             static_cast<long>(malloc_usable_size(p));
  long peak = heap_peak.load(std::memory_order_relaxed);
  while (now > peak && !heap_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return p;
}

void counted_free(void* p) noexcept {
  if (!p) return;
  if (heap_counting.load(std::memory_order_relaxed))
    heap_live.fetch_sub(static_cast<long>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}
}  // namespace

void* operator new(size_t n) { return counted_alloc(n); }
void* operator new[](size_t n) { return counted_alloc(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  try { return counted_alloc(n); } catch (...) { return nullptr; }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
  try { return counted_alloc(n); } catch (...) { return nullptr; }
}
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
void operator delete(void* p, size_t) noexcept { counted_free(p); }
void operator delete[](void* p, size_t) noexcept { counted_free(p); }

namespace {

const size_t KINDS = std::size(WIDGET_KINDS);

Project make_project(int n) {
  Project p("Benchmark form", "dark");
  p.author = "Bench";
  p.description = "A large generated project.";
  p.elements.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "w%04d", i + 1);
    auto e = std::make_shared<GUIElement>(id, std::string(WIDGET_KINDS[i % KINDS].type));
    if (i % 3 == 0) e->name = "field_" + std::to_string(i);
    if (i % 2 == 0) e->tags = {"ui", "group" + std::to_string(i % 17)};
    e->x = (i * 37) % 1200;
    e->y = (i * 53) % 800;
    e->w = 80 + i % 200;
    e->h = 24 + i % 40;
    e->props.set("text", e->type + " " + std::to_string(i));
    if (i % 7 == 0) e->props.set("command", "on_click_" + std::to_string(i));
    if (i % 4 == 0) e->props.set("bg", "#1a2b3c");
    if (i % 5 == 0) e->props.set("font", "Arial 12 bold");
    if (i % 11 == 0) e->parent_id = "w0001";
    p.elements.push_back(std::move(e));
  }
  return p;
}

// A folder of its own under /tmp, removed with what it holds (tens of MB at
// the larger sizes) when its owner goes; a forked child leaves it alone.
struct TempFolder {
  std::string path;
  pid_t owner = getpid();
  TempFolder() {
    char t[] = "/tmp/qv-bench-XXXXXX";
    if (mkdtemp(t) == nullptr) throw std::runtime_error("cannot make a temporary folder");
    path = t;
  }
  ~TempFolder() {
    std::error_code ec;
    if (getpid() == owner) std::filesystem::remove_all(path, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
};

struct Setup {
  TempFolder folder;
  std::string dir = folder.path, path, out_path;
  size_t file_size = 0;
  Project project;
  double py[4] = {0, 0, 0, 0};  // load CPU, load wall, save CPU, save wall
};

// Best CPU and wall time of the iterations of a benchmark loop.
struct Best {
  double cpu = 1e9, wall = 1e9;
  double cpu0 = 0, wall0 = 0;
  static double cpu_now() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  }
  static double wall_now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }
  void start() {
    cpu0 = cpu_now();
    wall0 = wall_now();
  }
  void stop() {
    cpu = std::min(cpu, cpu_now() - cpu0);
    wall = std::min(wall, wall_now() - wall0);
  }
};

// ---- the CPython baseline ---------------------------------------------------
// Its dataclasses and their to_dict/from_dict are written from the program's
// own field rows, as one would write them by hand, so that both sides read
// and write the same file; a kind of field it cannot write stops the
// benchmark with a message instead of measuring something else.

[[noreturn]] void baseline_failed(const std::string& why) {
  std::fprintf(stderr, "python baseline failed: %s\n", why.c_str());
  std::exit(1);
}

// A JSON value as a Python literal (defaults are plain values).
std::string py_literal(const JsonValue& v) {
  if (v.is_null()) return "None";
  if (v.kind() == JsonValue::Kind::Bool) return v.as_bool() ? "True" : "False";
  return dump_json(v);
}

enum class PyField { Scalar, List, Dict, Elements };

template <class Record>
PyField py_field(const FieldSlot<Record>& slot, std::string_view name) {
  const FieldOps* ops = slot.ops;
  if (ops == &FieldKind<std::string>::ops || ops == &FieldKind<int32_t>::ops ||
      ops == &FieldKind<std::optional<std::string>>::ops)
    return PyField::Scalar;
  if (ops == &FieldKind<std::vector<std::string>>::ops) return PyField::List;
  if (ops == &FieldKind<JsonObject>::ops) return PyField::Dict;
  if (ops == &FieldKind<std::vector<ElementPtr>>::ops) return PyField::Elements;
  baseline_failed("no Python form for the kind of the field \"" + std::string(name) + "\"");
}

// `name: type[ = default]`, one dataclass line.
std::string py_member(std::string_view name, std::string_view type, PyField form, const JsonValue* given) {
  std::string line = "    " + std::string(name) + ": " + std::string(type);
  if (form == PyField::List || form == PyField::Elements) return line + " = field(default_factory=list)\n";
  if (form == PyField::Dict) return line + " = field(default_factory=dict)\n";
  return given ? line + " = " + py_literal(*given) + "\n" : line + "\n";
}

// The value of a member of the dict d as from_dict takes it.
std::string py_read(const std::string& d, std::string_view name, PyField form, bool is_int, const std::string& missing,
                    bool required) {
  const std::string key = dump_json(JsonValue(std::string(name)));
  const std::string got =
      required ? d + "[" + key + "]" : d + ".get(" + key + (missing == "None" ? "" : ", " + missing) + ")";
  if (form == PyField::List) return "list(" + got + ")";
  if (form == PyField::Dict) return "dict(" + got + ")";
  return is_int ? "int(" + got + ")" : got;
}

std::string py_write(std::string_view name, PyField form, const std::string& self) {
  if (form == PyField::List) return "list(" + self + "." + std::string(name) + ")";
  if (form == PyField::Dict) return "dict(" + self + "." + std::string(name) + ")";
  return self + "." + std::string(name);
}

std::string python_schema() {
  Project defaults;
  defaults.elements.push_back(std::make_shared<GUIElement>("", ""));
  const JsonValue file = defaults.to_dict();
  const JsonObject& project = file.as_object();
  const JsonObject& element = project.find("elements")->as_array().at(0).as_object();

  std::string element_class = "@dataclass\nclass GUIElement:\n", element_dict, element_new;
  for (const ElementFieldSpec& f : ELEMENT_FIELD_SPECS) {
    const PyField form = py_field(f.field, f.name);
    if (form == PyField::Elements) baseline_failed("an element field holds elements: " + std::string(f.name));
    const JsonValue* given = element.find(f.name);
    if (!given) baseline_failed("the file has no member \"" + std::string(f.name) + "\"");
    const bool is_int = f.field.ops == &FieldKind<int32_t>::ops;
    element_class += py_member(f.name, f.schema_type, form, f.required ? nullptr : given);
    const std::string key = dump_json(JsonValue(std::string(f.name)));
    element_dict += (element_dict.empty() ? "" : ", ") + key + ": " + py_write(f.name, form, "e");
    element_new += (element_new.empty() ? "" : ", ") + std::string(f.name) + "=" +
                   py_read("ed", f.name, form, is_int, py_literal(*given), f.required);
  }

  std::string project_class = "@dataclass\nclass Project:\n", project_dict, project_new, elements;
  for (const ProjectFieldSpec& f : PROJECT_FIELD_SPECS) {
    const PyField form = py_field(f.field, f.name);
    const std::string key = dump_json(JsonValue(std::string(f.name)));
    if (form == PyField::Elements) {
      if (!elements.empty()) baseline_failed("two element lists");
      elements = std::string(f.name);
      project_class += py_member(f.name, f.schema_type, form, nullptr);
      project_dict += (project_dict.empty() ? "" : ", ") + key + ": [{" + element_dict + "} for e in self." +
                      elements + "]";
      continue;
    }
    const JsonValue* given = project.find(f.name);
    if (!given) baseline_failed("the file has no member \"" + std::string(f.name) + "\"");
    const bool is_int = f.field.ops == &FieldKind<int32_t>::ops;
    const std::string missing =
        f.missing_from_file.empty() ? py_literal(*given) : py_literal(JsonValue(std::string(f.missing_from_file)));
    project_class += py_member(f.name, f.schema_type, form, given);
    project_dict += (project_dict.empty() ? "" : ", ") + key + ": " + py_write(f.name, form, "self");
    project_new += (project_new.empty() ? "" : ", ") + std::string(f.name) + "=" +
                   py_read("d", f.name, form, is_int, missing, false);
  }
  if (elements.empty()) baseline_failed("no field holds the elements");
  const std::string elements_key = dump_json(JsonValue(elements));
  return element_class + "\n" + project_class +
         "\n    def to_dict(self):\n        return {" + project_dict + "}\n"
         "\n    @staticmethod\n    def from_dict(d):\n        p = Project(" + project_new + ")\n"
         "        for ed in d.get(" + elements_key + ", []):\n"
         "            p." + elements + ".append(GUIElement(" + element_new + "))\n"
         "        return p\n";
}

// Loads and saves the file as CPython with json and dataclasses does:
// argv path, output path, repetitions; prints the best load and save times.
const char* const PYTHON_WORK = R"PY(
def load(path):
    with open(path, "r", encoding="utf-8") as f:
        return Project.from_dict(json.load(f))

def save(path, p):
    text = json.dumps(p.to_dict(), indent=2)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)

path, out, reps = sys.argv[1], sys.argv[2], int(sys.argv[3])
def best(work):
    cpu = wall = float("inf")
    for _ in range(reps):
        c, w = time.process_time(), time.perf_counter()
        work()
        cpu, wall = min(cpu, time.process_time() - c), min(wall, time.perf_counter() - w)
    return cpu, wall
p = load(path)
load_cpu, load_wall = best(lambda: load(path))
save_cpu, save_wall = best(lambda: save(out, p))
if open(out, encoding="utf-8").read() != open(path, encoding="utf-8").read():
    sys.exit("the file CPython saved differs from the one it loaded")
print(load_cpu, load_wall, save_cpu, save_wall)
)PY";

const char* const PYTHON_IMPORTS = R"PY(import json, sys, time
from dataclasses import dataclass, field
from typing import Any, Dict, List, Optional

)PY";

Setup& setup(int n) {
  static std::map<int, Setup> setups;
  auto it = setups.find(n);
  if (it != setups.end()) return it->second;
  Setup& s = setups[n];
  s.path = s.dir + "/project.json";
  s.out_path = s.dir + "/saved.json";
  s.project = make_project(n);
  save_project(s.path, s.project);
  s.file_size = read_file(s.path).size();

  std::string script = s.dir + "/work.py";
  std::ofstream(script) << PYTHON_IMPORTS << python_schema() << PYTHON_WORK;
  std::string cmd = std::string(QV_SYSTEM_PYTHON) + " " + script + " " + s.path + " " + s.dir + "/py.json " +
                    (n >= 100000 ? "3" : "5");
  FILE* f = popen(cmd.c_str(), "r");
  if (!f) baseline_failed("cannot run " + cmd);
  const bool read = std::fscanf(f, "%lf %lf %lf %lf", &s.py[0], &s.py[1], &s.py[2], &s.py[3]) == 4;
  const int status = pclose(f);
  if (!read || status != 0) baseline_failed(cmd + " (its error above; exit status " + std::to_string(status) + ")");
  return s;
}

std::map<std::string, double> best_times;  // "load/10000" -> seconds

long status_kb(const char* field) {
  std::ifstream st("/proc/self/status");
  std::string line;
  size_t len = std::strlen(field);
  while (std::getline(st, line))
    if (line.compare(0, len, field) == 0) return std::atol(line.c_str() + len + 1);
  return -1;
}

// Peak RSS growth of one load, in a child process that starts from a trimmed
// heap; in kilobytes, or -1.
long child_peak_rss_kb(const std::string& path) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";  // resets VmHWM to the current RSS
    long before = status_kb("VmRSS:");
    {
      Project p = load_project(path);
      long peak = status_kb("VmHWM:") - before;
      if (write(fds[1], &peak, sizeof peak) < 0) _exit(1);
    }
    _exit(0);
  }
  close(fds[1]);
  long peak = -1;
  if (read(fds[0], &peak, sizeof peak) != sizeof peak) peak = -1;
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return peak;
}

void report(benchmark::State& state, const std::string& what, const Best& ours, const double* python) {
  int n = static_cast<int>(state.range(0));
  best_times[what + "/" + std::to_string(n)] = ours.cpu;
  state.counters["cpu_ms"] = ours.cpu * 1e3;
  state.counters["wall_ms"] = ours.wall * 1e3;
  state.counters["py_cpu_ms"] = python[0] * 1e3;
  state.counters["py_wall_ms"] = python[1] * 1e3;
  state.counters["cpython_x"] = python[0] / ours.cpu;
  state.counters["cpython_wall_x"] = python[1] / ours.wall;
  auto base = best_times.find(what + "/10000");
  if (n != 10000 && base != best_times.end()) state.counters["vs_10k"] = ours.cpu / base->second;
}

void BM_LoadProject(benchmark::State& state) {
  Setup& s = setup(static_cast<int>(state.range(0)));
  Best best;
  for (auto _ : state) {
    best.start();
    Project p = load_project(s.path);
    best.stop();
    benchmark::DoNotOptimize(p.elements.data());
  }
  report(state, "load", best, s.py);
  state.counters["file_MB"] = static_cast<double>(s.file_size) / 1e6;

  heap_live.store(0);
  heap_peak.store(0);
  heap_counting.store(true);
  {
    Project p = load_project(s.path);
    state.counters["held_heap_x"] = static_cast<double>(heap_live.load()) / static_cast<double>(s.file_size);
    heap_counting.store(false);
  }
  state.counters["peak_heap_x"] = static_cast<double>(heap_peak.load()) / static_cast<double>(s.file_size);
  long rss = child_peak_rss_kb(s.path);
  if (rss >= 0) state.counters["peak_rss_x"] = static_cast<double>(rss) * 1024.0 / static_cast<double>(s.file_size);
}

void BM_SaveProject(benchmark::State& state) {
  Setup& s = setup(static_cast<int>(state.range(0)));
  Best best;
  for (auto _ : state) {
    best.start();
    save_project(s.out_path, s.project);
    best.stop();
  }
  report(state, "save", best, s.py + 2);
  // What saving takes on top of the project it saves (Open of that file
  // takes peak_heap_x of BM_LoadProject).
  heap_live.store(0);
  heap_peak.store(0);
  heap_counting.store(true);
  save_project(s.out_path, s.project);
  heap_counting.store(false);
  state.counters["peak_heap_x"] = static_cast<double>(heap_peak.load()) / static_cast<double>(s.file_size);
}

// ---- the worst shapes: files of about 100 MB whose values are as small and
// as many as a file can hold, and the shapes of files that the program itself
// writes. Each is opened (or refused, when its values would pass the
// loader's memory limit) once; those marked below are then saved and the
// saved file opened again:
//   opened           1 when the file opened, 0 when it was refused
//   MB_per_s         file size / time to open or refuse
//   peak_heap_x      peak bytes allocated while opening / file size (the file's
//                    own text included)
//   held_heap_x      bytes held by the opened project / file size
//   save_peak_MB     peak bytes allocated while saving, besides the project
//   open_peak_MB     the same while opening (Save must need no more)
//   copy_peak_MB     the same while writing the project as a recovery copy
//   copy_MB          the size of that copy (written without layout: close
//                    to the opened file's, however deeply its values nest)
//   saved_MB, reopened, reopen_MB_per_s, reopen_peak_heap_x: the saved file

constexpr size_t WORST_BYTES = 100u << 20;

// One element whose property "v" holds items, each `item` followed by ",".
std::string one_property_of(std::string_view item, size_t bytes = WORST_BYTES) {
  std::string head = "{\"elements\": [{\"id\": \"w1\", \"type\": \"Label\", \"props\": {\"v\": [";
  std::string s;
  s.reserve(bytes + 4096);
  s += head;
  while (s.size() + item.size() + 16 < bytes) {
    s += item;
    s += ',';
  }
  s += item;
  s += "]}}]}";
  return s;
}

// A property of small numbers as Python's json.dump(indent=4) lays it out.
std::string python_indent4(size_t bytes) {
  std::string s = "{\n    \"elements\": [\n        {\n            \"id\": \"w1\",\n            \"type\": \"Label\",\n"
                  "            \"props\": {\n                \"v\": [\n";
  s.reserve(bytes + 4096);
  while (s.size() + 64 < bytes) s += "                    0,\n";
  s += "                    0\n                ]\n            }\n        }\n    ]\n}";
  return s;
}

struct WorstShape {
  const char* name;
  std::string (*text)();
  bool resave;
};

const WorstShape WORST_SHAPES[] = {
    {"small_numbers", [] { return one_property_of("0"); }, false},
    {"empty_objects_and_arrays", [] { return one_property_of("{\"a\":[]}"); }, false},
    {"short_strings", [] { return one_property_of("\"a\""); }, false},
    // Containers nested as deep as the reader allows below the property.
    {"deepest_nesting",
     [] { return one_property_of(std::string(JSON_MAX_DEPTH - 6, '[') + std::string(JSON_MAX_DEPTH - 6, ']')); }, false},
    {"bare_elements",
     [] {
       std::string s = "{\"elements\":[";
       s.reserve(WORST_BYTES + 64);
       for (long i = 0; s.size() + 40 < WORST_BYTES; ++i) {
         if (i) s += ',';
         s += "{\"id\":\"" + std::to_string(i) + "\",\"type\":\"B\"}";
       }
       return s + "]}";
     },
     false},
    {"short_properties",
     [] {
       std::string s = "{\"elements\":[{\"id\":\"w1\",\"type\":\"L\",\"props\":{";
       s.reserve(WORST_BYTES + 64);
       for (long i = 0; s.size() + 40 < WORST_BYTES; ++i) s += (i ? ",\"" : "\"") + std::to_string(i) + "\":0";
       return s + "}}]}";
     },
     false},
    // The files of the program's own users: 2,000,000 tags typed into one
    // Tags field; a file of Python's json.dump(indent=4) of 50 MB; a file of
    // 782 KB whose property nests arrays deep (its saved layout balloons);
    // 120 MB of one repeated member.
    {"two_million_tags",
     [] {
       Project p;
       auto e = std::make_shared<GUIElement>("w0001", "Label");
       std::string typed;
       for (int i = 0; i < 2000000; ++i) typed += i ? ",a" : "a";
       edit_element(*e, "tags", typed);
       p.elements.push_back(e);
       return dump_project(p);
     },
     true},
    {"python_indent4_50MB", [] { return python_indent4(50u << 20); }, true},
    {"deep_nesting_782KB",
     [] { return one_property_of(std::string(990, '[') + "1" + std::string(990, ']'), 782u << 10); }, true},
    {"repeated_members_120MB",
     [] {
       std::string s = "{\"elements\": [{\"id\": \"w1\", \"type\": \"Label\", \"props\": {";
       s.reserve((120u << 20) + 64);
       while (s.size() + 16 < (120u << 20)) s += "\"p\": 1, ";
       return s + "\"p\": 2}}]}";
     },
     true},
};

struct Measured {
  bool ok = false;
  double seconds = 0, peak = 0, held = 0;
  std::string error;
};

// Opens path once with the heap counted.
Measured open_measured(const std::string& path, std::optional<Project>* keep = nullptr) {
  Measured m;
  malloc_trim(0);
  heap_live.store(0);
  heap_peak.store(0);
  heap_counting.store(true);
  Best best;
  best.start();
  try {
    Project p = load_project(path);
    best.stop();
    m.ok = true;
    m.held = static_cast<double>(heap_live.load());
    if (keep) *keep = std::move(p);
  } catch (const std::runtime_error& e) {
    best.stop();
    m.error = e.what();
  }
  heap_counting.store(false);
  m.seconds = best.wall;
  m.peak = static_cast<double>(heap_peak.load());
  return m;
}

void BM_WorstShape(benchmark::State& state) {
  const WorstShape& shape = WORST_SHAPES[state.range(0)];
  state.SetLabel(shape.name);
  const TempFolder folder;
  const std::string& dir = folder.path;
  std::string path = dir + "/worst.json", saved_path = dir + "/saved.json";
  size_t size = 0;
  {
    std::string text = shape.text();
    size = text.size();
    write_file_replace(path, text);
  }
  Measured open;
  std::optional<Project> project;
  for (auto _ : state) open = open_measured(path, shape.resave ? &project : nullptr);
  if (!open.ok) state.SetLabel(std::string(shape.name) + ": " + open.error);
  const double file = static_cast<double>(size);
  state.counters["opened"] = open.ok;
  state.counters["file_MB"] = file / 1e6;
  state.counters["MB_per_s"] = file / 1e6 / open.seconds;
  state.counters["peak_heap_x"] = open.peak / file;
  if (open.ok) state.counters["held_heap_x"] = open.held / file;
  if (project) {
    heap_live.store(0);
    heap_peak.store(0);
    heap_counting.store(true);
    std::string save_error;
    try {
      save_project(saved_path, *project);
    } catch (const std::runtime_error& e) {
      save_error = e.what();
    }
    heap_counting.store(false);
    state.counters["open_peak_MB"] = open.peak / 1e6;
    state.counters["save_peak_MB"] = static_cast<double>(heap_peak.load()) / 1e6;
    {
      const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      heap_live.store(0);
      heap_peak.store(0);
      heap_counting.store(true);
      try {
        save_project_compact_at(dir_fd, "copy.json", dir + "/copy.json", *project);
      } catch (const std::runtime_error& e) {
        state.SetLabel(std::string(shape.name) + ": copy: " + e.what());
      }
      heap_counting.store(false);
      close(dir_fd);
      state.counters["copy_peak_MB"] = static_cast<double>(heap_peak.load()) / 1e6;
      std::error_code ec;
      state.counters["copy_MB"] = static_cast<double>(std::filesystem::file_size(dir + "/copy.json", ec)) / 1e6;
      std::remove((dir + "/copy.json").c_str());
    }
    project.reset();
    if (!save_error.empty()) {
      state.SetLabel(std::string(shape.name) + ": save: " + save_error);
    } else {
      const double saved = static_cast<double>(read_file(saved_path, UINT64_MAX).size());
      const Measured again = open_measured(saved_path);
      state.counters["saved_MB"] = saved / 1e6;
      state.counters["reopened"] = again.ok;
      state.counters["reopen_MB_per_s"] = saved / 1e6 / again.seconds;
      state.counters["reopen_peak_heap_x"] = again.peak / saved;
      if (!again.ok) state.SetLabel(std::string(shape.name) + ": reopen: " + again.error);
    }
  }
}

// The text alone, without the file system (temporary file, fsync, rename).
void BM_DumpProject(benchmark::State& state) {
  Setup& s = setup(static_cast<int>(state.range(0)));
  Best best;
  for (auto _ : state) {
    best.start();
    std::string text = dump_project(s.project);
    best.stop();
    benchmark::DoNotOptimize(text.data());
  }
  report(state, "dump", best, s.py + 2);
}

}  // namespace

// Enough iterations at both sizes for the best time to be a steady figure.
void sizes(benchmark::internal::Benchmark* b) { b->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(3.0); }
BENCHMARK(BM_LoadProject)->Apply(sizes);
BENCHMARK(BM_SaveProject)->Apply(sizes);
BENCHMARK(BM_DumpProject)->Apply(sizes);
BENCHMARK(BM_WorstShape)->DenseRange(0, std::size(WORST_SHAPES) - 1)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
