// Driving the whole program from a test: the window manager's close,
// windows found by title through the X server, steps run from the event
// loop, and the program run in a child process of the test (on the test's
// display or on an X server of its own).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "gui_fixture.h"
#include "core/recovery/recovery.h"
#include "ui/app.h"

// Last: Xlib's macros (None, Bool, Status) clash with the headers above.
#include <tk.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace quorvane::testing {

inline Display* display_of(tk::Interp& in) { return Tk_Display(Tk_MainWindow(in.raw())); }

inline void send_delete_window(Display* d, Window w) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &ev);
  XFlush(d);
}

// The window manager's close request for the main window of `in`, once it
// is on the screen.
inline void wm_close(tk::Interp& in) {
  in.call({"update"});
  ASSERT_EQ(in.call({"winfo", "ismapped", "."}).str(), "1");
  Window frame = std::stoul(in.call({"wm", "frame", "."}).str(), nullptr, 16);
  send_delete_window(display_of(in), frame);
}

// What the desktop reads to tell which process and machine a top-level
// window belongs to: _NET_WM_PID (0 when absent) and WM_CLIENT_MACHINE, from
// Tk's wrapper (the X parent of the window's own X window), on the window's
// own connection so that every request Tk made is in.
struct WindowProcess {
  long pid = 0;
  std::string machine;
};
// Tk's wrapper of a top-level window and its display, once every request Tk
// made is in; {null, 0} when there is no such window.
inline std::pair<Display*, Window> wrapper_of(tk::Interp& in, const std::string& toplevel) {
  Tk_Window win = Tk_NameToWindow(in.raw(), toplevel.c_str(), Tk_MainWindow(in.raw()));
  if (!win) return {nullptr, 0};
  Display* d = Tk_Display(win);
  XSync(d, False);
  Window root = 0, wrapper = 0, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, Tk_WindowId(win), &root, &wrapper, &kids, &n)) return {nullptr, 0};
  if (kids) XFree(kids);
  return {d, wrapper};
}

inline WindowProcess window_process(tk::Interp& in, const std::string& toplevel) {
  WindowProcess out;
  auto [d, wrapper] = wrapper_of(in, toplevel);
  if (!d) return out;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, wrapper, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type,
                         &format, &count, &after, &data) == Success &&
      data) {
    if (type == XA_CARDINAL && format == 32 && count == 1)
      out.pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
    XFree(data);
  }
  XTextProperty machine{};
  if (XGetWMClientMachine(d, wrapper, &machine) && machine.value) {
    out.machine.assign(reinterpret_cast<const char*>(machine.value), machine.nitems);
    XFree(machine.value);
  }
  return out;
}

inline std::string host_name() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

// A project title that no window of another test process on the same
// display carries.
inline std::string title_of_this_process() { return "Render test " + std::to_string(getpid()); }

// The top-level X window titled `title`, or 0 (no window manager: the
// top-levels are the root's children).
inline Window toplevel_titled(Display* d, const std::string& title) {
  Window root_ret = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &children, &n)) return 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(d, children[i], &name) && name) {
      if (title == name) found = children[i];
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

inline bool exists(tk::Interp& in, const std::string& path) {
  if (Tcl_InterpDeleted(in.raw())) return false;
  try {
    return in.call({"winfo", "exists", path}).str() == "1";
  } catch (const tk::TclError&) {
    return false;
  }
}

// What a program child (run_child) waits for, and for how long it may. A
// thread of its own checks the time: once a wait has lasted longer than the
// bound, it writes "gave up after N s waiting for WHAT" to the test's pipe
// and to standard error and ends the process (status GAVE_UP), whatever the
// main thread is doing (idle in the event loop, blocked, in a nested loop),
// so that the test fails at once with that text instead of at ctest's limit.
// Outside a child (no pipe), nothing is watched.
class ChildWatch {
 public:
  static constexpr int GAVE_UP = 124;
  static ChildWatch& get() {
    // Never destroyed: the thread may look at it while the process ends.
    static ChildWatch* watch = new ChildWatch;
    return *watch;
  }
  // fd: the test's pipe, or -1 when standard error goes to the test.
  void start(int fd, std::chrono::milliseconds bound) {
    std::lock_guard lock(m_);
    if (started_) return;
    started_ = true;
    fd_ = fd;
    bound_ = bound;
    this_bound_ = bound;
    since_ = std::chrono::steady_clock::now();
    std::thread([this] { watch(); }).detach();
  }
  // From now on the child waits for `what`; a new wait starts the clock
  // again, a wait that goes on (`restart` false) keeps it. A wait may have a
  // longer bound of its own (`at_least`), for this wait alone.
  void waiting_for(std::string what, bool restart = true,
                   std::chrono::milliseconds at_least = std::chrono::milliseconds::zero()) {
    std::lock_guard lock(m_);
    what_ = std::move(what);
    this_bound_ = std::max(bound_, at_least);
    if (restart) since_ = std::chrono::steady_clock::now();
  }
  // Ends the child at once, saying why (a failed step).
  [[noreturn]] void fail(const std::string& why) {
    int fd;
    {
      std::lock_guard lock(m_);
      fd = fd_;
    }
    say(fd, why);
    _exit(GAVE_UP);
  }

 private:
  ChildWatch() = default;
  static void say(int fd, const std::string& text) {
    const std::string line = text + "\n";
    if (fd >= 0 && write(fd, line.data(), line.size()) < 0) {
    }
    if (write(STDERR_FILENO, line.data(), line.size()) < 0) {
    }
  }
  void watch() {
    using namespace std::chrono;
    for (;;) {
      std::this_thread::sleep_for(milliseconds(100));
      std::lock_guard lock(m_);
      if (steady_clock::now() - since_ <= this_bound_) continue;
      say(fd_, "gave up after " + std::to_string(duration_cast<seconds>(this_bound_).count()) + " s waiting for " +
                   what_);
      _exit(GAVE_UP);
    }
  }
  std::mutex m_;
  bool started_ = false;
  int fd_ = -1;
  std::chrono::milliseconds bound_{};
  std::chrono::milliseconds this_bound_{};
  std::chrono::steady_clock::time_point since_;
  std::string what_ = "the program to start";
};

// Runs steps one after another from timers of `ip`, each `gap` ms after the
// previous one has returned and once pending events are handled. A step that blocks in a nested loop (a second
// Render View, a real message box) calls next_inside() first, so that the
// following steps run inside that loop. A step whose condition is not met
// yet (a question the program asks once its window shows) calls again()
// and runs once more after the gap. In a program child every wait is
// bounded (ChildWatch), and a step that fails ends the child at once with
// its message: it never leaves the program idle with no step to come.
class Steps {
 public:
  explicit Steps(tk::Interp& ip, int gap = 60) : ip_(ip), gap_(gap) {
    cmd_ = ip_.create_command(
        [this](const tk::Args&) {
          size_t i = done_++;
          if (i >= steps_.size()) return tk::Code::Ok;
          scheduled_ = false;
          // A step run again goes on waiting for what it named, clock and
          // text alike: a bound that passes during the retry says that.
          if (!std::exchange(again_, false)) ChildWatch::get().waiting_for(name(i) + " to return");
          // Events sent before (a close request through the X server) are
          // handled by now, however slow the server.
          ip_.try_call({"update"});
          try {
            steps_[i]();
          } catch (const std::exception& e) {
            // An unwinding of the program's waits (its main window went
            // while the step ran) is the program's to handle.
            if (!in_child_ || std::string_view(e.what()).find("unwound") != std::string_view::npos) throw;
            ChildWatch::get().fail(name(i) + " failed: " + e.what());
          }
          if (!scheduled_) next_inside();
          return tk::Code::Ok;
        },
        "step");
  }
  ~Steps() { ip_.delete_command(cmd_); }
  void start(std::vector<std::function<void()>> steps) {
    steps_ = std::move(steps);
    next_inside();
  }
  void next_inside() {
    scheduled_ = true;
    if (!again_)
      ChildWatch::get().waiting_for(done_ < steps_.size() ? name(done_)
                                                          : "the event loop to end after " + name(steps_.size() - 1));
    ip_.call({"after", gap_, tk::Obj::list({cmd_})});
  }
  // From inside a step: runs this step again after the gap, for `what`; the
  // wait for it goes on from its first try.
  void again(const std::string& what) {
    --done_;
    again_ = true;
    ChildWatch::get().waiting_for(name(done_) + ": " + what, false);
    next_inside();
  }
  bool all_ran() const { return done_ >= steps_.size(); }
  size_t done() const { return done_; }
  void in_child() { in_child_ = true; }

 private:
  std::string name(size_t i) const {
    return "step " + std::to_string(i + 1) + " of " + std::to_string(steps_.size());
  }
  tk::Interp& ip_;
  std::vector<std::function<void()>> steps_;
  int gap_;
  size_t done_ = 0;
  bool scheduled_ = false;
  bool again_ = false;
  bool in_child_ = false;
  std::string cmd_;
};


// ---- the whole program in a child process ----------------------------------

// Whether this process is the child that run_child started.
inline bool in_program_child() { return std::getenv("QV_PROGRAM_CHILD_FD") != nullptr; }

// An X server of a test's own (Xvfb on a free display number), ended with
// the object, by its process id, unless the test has killed it already.
class OwnDisplay {
 public:
  explicit OwnDisplay(std::vector<std::string> screen_args = {"-screen", "0", "1600x1000x24"}) {
    if (in_program_child()) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      int null_fd = open("/dev/null", O_RDWR);
      if (null_fd >= 0) {
        dup2(null_fd, STDOUT_FILENO);
        dup2(null_fd, STDERR_FILENO);
      }
      std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp"};
      args.insert(args.end(), screen_args.begin(), screen_args.end());
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp("Xvfb", argv.data());
      _exit(127);
    }
    close(fds[1]);
    // The server writes its display number once it takes connections.
    std::string number;
    char c;
    while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~OwnDisplay() { kill_server(SIGTERM); }
  OwnDisplay(const OwnDisplay&) = delete;
  OwnDisplay& operator=(const OwnDisplay&) = delete;

  const std::string& name() const { return name_; }  // "" when it did not start
  void kill_server(int sig) {
    if (pid_ <= 0) return;
    kill(pid_, sig);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// A scratch folder of a test's own, removed with the object (made only in
// the test's own process).
class ScratchFolder {
 public:
  ScratchFolder() {
    if (in_program_child()) return;
    std::string tmpl = (std::filesystem::temp_directory_path() / "qv-program-XXXXXX").string();
    if (mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~ScratchFolder() {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct ChildProcess {
  pid_t pid;
};

struct ChildOptions {
  // NAME=VALUE entries that replace those of this process's environment.
  std::vector<std::string> env;
  // How long the child may wait for any one thing (its next step, its loop
  // to end) before it gives up (ChildWatch).
  std::chrono::seconds wait_bound{30};
  // Called for each line the child writes, as it comes.
  std::function<void(const std::string& line, ChildProcess& child)> on_line;
};

struct ChildResult {
  int status = -1;  // exit status, or 128 + the signal that ended it
  std::string out;  // what the scenario wrote to `out`
  std::string err;  // the child's standard error
};

// Runs `scenario` in a child process through run_main, the program's own
// start-up and event loop; returns how it ended and what it wrote. The child
// is this test program started anew on this one test, so it begins with no
// display connection, Python or Tk state of the tests that ran before it in
// this process; it knows its part by the variable QV_PROGRAM_CHILD_FD, the
// pipe it writes to, and which of the test's run_child calls it stands for
// by QV_PROGRAM_CHILD_RUN (a test may start the program more than once; in
// the child, the calls before its own return at once with status -1).
using Scenario = std::function<std::vector<std::function<void()>>(QuorvaneApp&, Steps&, FILE*)>;
inline ChildResult run_child(const Scenario& scenario, const ChildOptions& options = {}) {
  // Calls are counted within the running test: from each start of a test,
  // so that a test run again (--gtest_repeat) counts from 0 once more.
  struct TestStarts : ::testing::EmptyTestEventListener {
    long count = 0;
    void OnTestStart(const ::testing::TestInfo&) override { ++count; }
  };
  static TestStarts* starts = nullptr;
  static long counted_start = -1;
  static int calls = 0;
  if (!starts) {
    starts = new TestStarts;
    ::testing::UnitTest::GetInstance()->listeners().Append(starts);  // owned by gtest
  }
  if (starts->count != counted_start) {
    counted_start = starts->count;
    calls = 0;
  }
  const int mine = calls++;
  if (const char* fd = std::getenv("QV_PROGRAM_CHILD_FD")) {
    if (mine != std::atoi(std::getenv("QV_PROGRAM_CHILD_RUN") ? std::getenv("QV_PROGRAM_CHILD_RUN") : "0"))
      return {};
    // The last fallback for recovery copies, in the test's home as well.
    if (const char* home = std::getenv("HOME")) recovery_hooks::shared_temp = std::string(home) + "/var-tmp";
    FILE* out = fdopen(std::atoi(fd), "w");
    setvbuf(out, nullptr, _IONBF, 0);
    const char* bound = std::getenv("QV_PROGRAM_CHILD_BOUND");
    ChildWatch::get().start(std::atoi(fd), std::chrono::seconds(bound ? std::atoi(bound) : 30));
    // Start-up is no step of the test's: on a loaded machine (CI runs two
    // suites at once) it takes longer than a short bound that a test sets
    // for its steps.
    ChildWatch::get().waiting_for("the main window to be built", true, std::chrono::seconds(30));
    // Kept until the process ends: its command lives in the program's
    // interpreter, which run_main deletes.
    Steps* steps = nullptr;
    int status = run_main([&](QuorvaneApp& app) {
      app.project->title = title_of_this_process();
      steps = new Steps(app.interp());
      steps->in_child();
      steps->start(scenario(app, *steps, out));
    });
    std::fprintf(out, "loop ended after %zu steps, windows %d\n", steps ? steps->done() : 0,
                 tk::main_window_count());
    ChildWatch::get().waiting_for("the program to end after its event loop");
    std::exit(status);
  }
  ChildResult result;
  int fds[2];
  if (pipe(fds) != 0) return result;
  char err_name[] = "/tmp/qv-child-err-XXXXXX";
  int err_fd = mkstemp(err_name);
  if (err_fd < 0) return result;
  unlink(err_name);
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  std::vector<std::string> vars = {"QV_PROGRAM_CHILD_FD=" + std::to_string(fds[1]),
                                   "QV_PROGRAM_CHILD_RUN=" + std::to_string(mine),
                                   "QV_PROGRAM_CHILD_BOUND=" + std::to_string(options.wait_bound.count())};
  vars.insert(vars.end(), options.env.begin(), options.env.end());
  // Never the real home: the program keeps and offers unsaved work there.
  ScratchFolder home;
  bool has_home = false, has_runtime = false;
  std::string home_path = home.path();
  for (const auto& v : options.env) {
    if (v.rfind("HOME=", 0) == 0) {
      has_home = true;
      home_path = v.substr(5);
    }
    has_runtime |= v.rfind("XDG_RUNTIME_DIR=", 0) == 0;
  }
  if (!has_home) {
    vars.push_back("HOME=" + home.path());
    vars.push_back("XDG_STATE_HOME=" + home.path() + "/state");
  }
  // Nor the real runtime folder, where copies go when the state folder fails.
  if (!has_runtime) vars.push_back("XDG_RUNTIME_DIR=" + home_path + "/run");
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    bool replaced = false;
    for (const auto& v : vars) replaced |= entry.substr(0, entry.find('=') + 1) == v.substr(0, v.find('=') + 1);
    if (!replaced) env.push_back(*e);
  }
  for (auto& v : vars) env.push_back(v.data());
  env.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // The child's own test report would only repeat this one's.
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, const_cast<char*>(filter.c_str()), nullptr};
    execve(self, argv, env.data());
    _exit(127);
  }
  close(fds[1]);
  ChildProcess child{pid};
  char buf[512];
  ssize_t n = 0;
  size_t line_start = 0;
  // The child ends itself after its bound (ChildWatch), which closes the
  // pipe; its last line says why, and the test fails with it.
  for (;;) {
    if ((n = read(fds[0], buf, sizeof buf)) < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.out.append(buf, static_cast<size_t>(n));
    for (size_t end; (end = result.out.find('\n', line_start)) != std::string::npos; line_start = end + 1) {
      const std::string line = result.out.substr(line_start, end - line_start);
      if (line.rfind("gave up after ", 0) == 0 || (line.rfind("step ", 0) == 0 && line.find(" failed: ") != std::string::npos))
        ADD_FAILURE() << "program child: " << line;
      if (options.on_line) options.on_line(line, child);
    }
  }
  close(fds[0]);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  lseek(err_fd, 0, SEEK_SET);
  while ((n = read(err_fd, buf, sizeof buf)) > 0) result.err.append(buf, static_cast<size_t>(n));
  close(err_fd);
  return result;
}

inline std::pair<int, std::string> run_program(const Scenario& scenario) {
  ChildResult r = run_child(scenario);
  return {r.status, r.out};
}

// The preview of the program's Render View, found by its title through the
// X server once pending events are handled (run_program gives the project
// a title of this process).
inline Window preview_window(tk::Interp& ip, Display* d) {
  ip.call({"update"});
  return toplevel_titled(d, "[Render View] " + title_of_this_process());
}

}  // namespace quorvane::testing
