#include "tk/tk.h"

#include <tk.h>
#include <tkInt.h>  // TkWindow, TkDisplay: see input_context_filter

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include <thread>

#include "core/text/text_rules.h"

namespace quorvane::tk {

void report_failure(std::string_view message) {
  std::string line = "quorvane: ";
  line += message;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// ---- text at the boundary --------------------------------------------------

std::string to_tcl_utf(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    if (c == 0) {
      out += "\xC0\x80";
    } else if (c >= 0xF0 && decode_utf8(s, i, cp) == 4) {
      cp -= 0x10000;
      append_utf8(out, 0xD800 + (cp >> 10));
      append_utf8(out, 0xDC00 + (cp & 0x3FF));
      i += 3;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string from_tcl_utf(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  // The surrogate in [lo, hi] that the three bytes at k encode, or -1 (the
  // strict decoder refuses surrogates; Tcl writes them for what lies above
  // U+FFFF).
  auto surrogate_at = [&](size_t k, unsigned lo, unsigned hi) -> long {
    if (k + 2 >= s.size()) return -1;
    if (at(k) != 0xED) return -1;
    unsigned cp = ((at(k) & 0x0Fu) << 12) | ((at(k + 1) & 0x3Fu) << 6) | (at(k + 2) & 0x3Fu);
    return (cp >= lo && cp <= hi) ? static_cast<long>(cp) : -1;
  };
  for (size_t i = 0; i < s.size();) {
    unsigned char c = at(i);
    if (c == 0xC0 && i + 1 < s.size() && at(i + 1) == 0x80) {
      out += '\0';
      i += 2;
      continue;
    }
    long hi = surrogate_at(i, 0xD800, 0xDBFF);
    if (hi >= 0) {
      long lo = surrogate_at(i + 3, 0xDC00, 0xDFFF);
      if (lo >= 0) {
        append_utf8(out, 0x10000 + ((static_cast<char32_t>(hi) - 0xD800) << 10) + (static_cast<char32_t>(lo) - 0xDC00));
        i += 6;
        continue;
      }
    }
    if (surrogate_at(i, 0xD800, 0xDFFF) >= 0) {
      out += "\xEF\xBF\xBD";  // a lone surrogate has no UTF-8 form
      i += 3;
      continue;
    }
    out += static_cast<char>(c);
    ++i;
  }
  return out;
}

// ---- Obj --------------------------------------------------------------------

namespace {
Tcl_Obj* new_string(std::string_view utf8) {
  bool plain = true;
  for (unsigned char c : utf8)
    if (c == 0 || c >= 0xF0) { plain = false; break; }
  if (plain) return Tcl_NewStringObj(utf8.data(), static_cast<int>(utf8.size()));
  std::string t = to_tcl_utf(utf8);
  return Tcl_NewStringObj(t.data(), static_cast<int>(t.size()));
}
}  // namespace

Obj::Obj(std::string_view utf8) : Obj(new_string(utf8)) {}
Obj::Obj(int v) : Obj(Tcl_NewIntObj(v)) {}
Obj::Obj(long v) : Obj(Tcl_NewLongObj(v)) {}
Obj::Obj(long long v) : Obj(Tcl_NewWideIntObj(static_cast<Tcl_WideInt>(v))) {}
Obj::Obj(double v) : Obj(Tcl_NewDoubleObj(v)) {}

Obj Obj::list(const std::vector<Obj>& items) {
  std::vector<Tcl_Obj*> raw;
  raw.reserve(items.size());
  for (const auto& it : items) raw.push_back(it.get());
  return Obj(Tcl_NewListObj(static_cast<int>(raw.size()), raw.data()));
}

Obj Obj::bytes(const unsigned char* data, size_t length) {
  return Obj(Tcl_NewByteArrayObj(data, static_cast<int>(length)));
}

std::string Obj::str() const {
  if (!o_) return {};
  int len = 0;
  const char* p = Tcl_GetStringFromObj(o_, &len);
  return from_tcl_utf(std::string_view(p, static_cast<size_t>(len)));
}

std::vector<Obj> Obj::elements(Tcl_Interp* interp) const {
  std::vector<Obj> out;
  if (!o_) return out;
  int n = 0;
  Tcl_Obj** items = nullptr;
  if (Tcl_ListObjGetElements(interp, o_, &n, &items) != TCL_OK)
    throw TclError(interp ? Tcl_GetStringResult(interp) : "not a list");
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out.emplace_back(items[i]);
  return out;
}

std::string native_file_name(const Obj& name) {
  if (!name.get()) return {};
  int len = 0;
  const char* p = Tcl_GetStringFromObj(name.get(), &len);
  return native_file_name(std::string(p, static_cast<size_t>(len)));
}

std::string native_file_name(const std::string& tcl_name) {
  // Tcl_UtfToExternalDString would put "?" for what the encoding cannot
  // hold, naming another file: a conversion that stops at such a character
  // tells it instead.
  Tcl_Encoding system = Tcl_GetEncoding(nullptr, nullptr);
  std::string out;
  const char* src = tcl_name.data();
  int left = static_cast<int>(tcl_name.size());
  int state_flags = TCL_ENCODING_START;
  Tcl_EncodingState state = nullptr;
  char buffer[1024];
  for (;;) {
    int read = 0, wrote = 0;
    const int code = Tcl_UtfToExternal(nullptr, system, src, left, state_flags | TCL_ENCODING_STOPONERROR | TCL_ENCODING_END,
                                       &state, buffer, sizeof buffer, &read, &wrote, nullptr);
    out.append(buffer, static_cast<size_t>(wrote));
    src += read;
    left -= read;
    state_flags = 0;
    if (code == TCL_CONVERT_NOSPACE) continue;
    if (code != TCL_OK) {
      const std::string encoding = Tcl_GetEncodingName(system);
      Tcl_FreeEncoding(system);
      throw std::runtime_error("cannot use \"" + from_tcl_utf(tcl_name) + "\": the character encoding of the locale (" +
                               encoding + ") cannot hold this name; nothing was written");
    }
    break;
  }
  Tcl_FreeEncoding(system);
  return out;
}

void use_utf8_file_names_in_c_locale() {
  // Under the C or POSIX locale Tcl takes file names for ISO 8859-1 and turns
  // every other character into "?". Names there are UTF-8 by what users and
  // other programs mean (Tcl 9, GLib and Python's UTF-8 mode read them so).
  const std::string before = setlocale(LC_CTYPE, nullptr) ? setlocale(LC_CTYPE, nullptr) : "C";
  setlocale(LC_CTYPE, "");
  const std::string codeset = nl_langinfo(CODESET);
  setlocale(LC_CTYPE, before.c_str());
  if (codeset == "ANSI_X3.4-1968" || codeset == "ASCII" || codeset == "US-ASCII")
    Tcl_SetSystemEncoding(nullptr, "utf-8");
}

std::string Args::str(int i) const {
  int len = 0;
  const char* p = Tcl_GetStringFromObj(objv_[i], &len);
  return from_tcl_utf(std::string_view(p, static_cast<size_t>(len)));
}

long Args::integer(int i) const {
  long v = 0;
  if (Tcl_GetLongFromObj(nullptr, objv_[i], &v) != TCL_OK) return 0;
  return v;
}

// ---- Interp -----------------------------------------------------------------

namespace {

// Tk makes an X input context for every window on its first event: a round
// trip to the X server each, and one more Xlib filter on a list that is
// walked for every event. Only windows that take typed text need one, and
// only once they have the keyboard focus. So every window of our
// interpreter is marked as already looked at before Tk sees its first event
// (generic handlers run first), and a text-taking window is unmarked again
// when the focus comes to it, so that Tk makes its context right then.
bool takes_typed_text(const char* cls) {
  if (!cls) return true;
  std::string_view c(cls);
  return c == "Entry" || c == "TEntry" || c == "Text" || c == "Spinbox" || c == "TSpinbox" ||
         c == "TCombobox" || c == "Canvas";
}

void mark_input_context_checked(Tk_Window w) {
#ifdef TK_USE_INPUT_METHODS
  auto* win = reinterpret_cast<TkWindow*>(w);
  win->ximGeneration = win->dispPtr->ximGeneration;
  win->flags |= TK_CHECKED_IC;
#else
  (void)w;
#endif
}

int input_context_filter(ClientData interp, XEvent* event) {
#ifdef TK_USE_INPUT_METHODS
  Tk_Window w = Tk_IdToWindow(event->xany.display, event->xany.window);
  if (!w) return 0;
  auto* win = reinterpret_cast<TkWindow*>(w);
  bool checked = (win->flags & TK_CHECKED_IC) && win->ximGeneration == win->dispPtr->ximGeneration;
  if (checked && event->type != FocusIn) return 0;
  if (win->mainPtr == nullptr || win->mainPtr->interp != static_cast<Tcl_Interp*>(interp)) return 0;
  if (!takes_typed_text(Tk_Class(w))) {
    if (!checked) mark_input_context_checked(w);
  } else if (event->type == FocusIn) {
    if (!win->inputContext) win->flags &= ~TK_CHECKED_IC;  // Tk makes it now, then gives it the focus
  } else if (!checked && !win->inputContext) {
    mark_input_context_checked(w);  // until the focus comes
  }
#else
  (void)interp;
  (void)event;
#endif
  return 0;  // the event goes on as usual
}

// Variables through which the environment would choose the folders that
// Tcl and Tk run their start-up scripts (init.tcl, tk.tcl) and packages from.
const char* const LIBRARY_VARIABLES[] = {"TCL_LIBRARY", "TK_LIBRARY", "TCLLIBPATH"};

}  // namespace

std::unique_ptr<Interp> Interp::create_tk(const char* app_name) {
  static bool found = false;
  if (!found) {
    // Tcl and Tk load only the libraries they were installed with. Tcl reads
    // these once per process (its library path is computed on first use), and
    // every interpreter copies the environment into its `env` array, the
    // embedded Python's too; so they go before the first Tcl call.
    for (const char* name : LIBRARY_VARIABLES) unsetenv(name);
    Tcl_FindExecutable(nullptr);
    use_utf8_file_names_in_c_locale();
    found = true;
  }
  Tcl_Interp* raw = Tcl_CreateInterp();
  // An interpreter made later (a test that set them again) still ignores them.
  for (const char* name : LIBRARY_VARIABLES) Tcl_UnsetVar2(raw, "env", name, TCL_GLOBAL_ONLY);
  // Tk_Init names the main window after the tail of argv0.
  if (app_name) Tcl_SetVar2(raw, "argv0", nullptr, app_name, TCL_GLOBAL_ONLY);
  if (Tcl_Init(raw) != TCL_OK || Tk_Init(raw) != TCL_OK) {
    std::string msg = Tcl_GetStringResult(raw);
    Tcl_DeleteInterp(raw);
    throw TclError("cannot start Tk: " + msg);
  }
  auto interp = std::make_unique<Interp>(raw, true);
  install_x_error_guard(*interp);
  identify_windows(*interp);
  Tk_CreateGenericHandler(input_context_filter, raw);
  interp->filters_input_contexts_ = true;
  return interp;
}

Interp::Interp(Tcl_Interp* raw, bool owned) : interp_(raw), owned_(owned) {
  Tcl_Preserve(interp_);
}

Interp::~Interp() {
  if (filters_input_contexts_) Tk_DeleteGenericHandler(input_context_filter, interp_);
  if (owned_ && !Tcl_InterpDeleted(interp_)) Tcl_DeleteInterp(interp_);
  Tcl_Release(interp_);
}

namespace {

// The exception of the C++ command that failed last in an interpreter, and
// the error result that the failure left. The exception is thrown again only
// while the interpreter's result is still that one: a script that caught the
// error and raised another of its own gets its own.
struct LastFailure {
  HeldFailure failure;
  Obj result;
};
const char* const LAST_FAILURE = "quorvane::last_failure";

void delete_last_failure(ClientData cd, Tcl_Interp*) { delete static_cast<LastFailure*>(cd); }

LastFailure* last_failure(Tcl_Interp* interp) {
  return static_cast<LastFailure*>(Tcl_GetAssocData(interp, LAST_FAILURE, nullptr));
}

// The failure of the evaluation that just failed in interp, if one of our
// commands caused it; it is no longer held.
HeldFailure take_failure(Tcl_Interp* interp) {
  HeldFailure out;
  LastFailure* last = last_failure(interp);
  if (last && last->result.get() == Tcl_GetObjResult(interp)) {
    std::swap(out, last->failure);
    last->result = Obj();
  }
  return out;
}

int eval_words(Tcl_Interp* interp, const std::vector<Obj>& words) {
  std::vector<Tcl_Obj*> objv;
  objv.reserve(words.size());
  for (const auto& w : words) objv.push_back(w.get());
  // The Obj handles hold a reference to every word for the whole call.
  return Tcl_EvalObjv(interp, static_cast<int>(objv.size()), objv.data(), TCL_EVAL_GLOBAL);
}

}  // namespace

void HeldFailure::run(const std::function<void()>& fn) noexcept {
  try {
    fn();
  } catch (...) {
    hold_current();
  }
}

void HeldFailure::rethrow() {
  if (std::exception_ptr e = std::exchange(e_, nullptr)) std::rethrow_exception(e);
}

void Interp::fail() {
  take_failure(interp_).rethrow();
  throw TclError(Obj(Tcl_GetObjResult(interp_)).str());
}

Obj Interp::call(const std::vector<Obj>& words) {
  if (eval_words(interp_, words) == TCL_ERROR) fail();
  return Obj(Tcl_GetObjResult(interp_));
}

bool Interp::try_call(const std::vector<Obj>& words) {
  if (eval_words(interp_, words) != TCL_ERROR) return true;
  take_failure(interp_);
  Tcl_ResetResult(interp_);
  return false;
}

Obj Interp::eval_literal(const char* script) {
  if (Tcl_EvalEx(interp_, script, -1, TCL_EVAL_GLOBAL) == TCL_ERROR) fail();
  return Obj(Tcl_GetObjResult(interp_));
}

namespace {
struct CommandData {
  std::shared_ptr<CommandFn> fn;
};

// Called while the command's exception is being handled: holds it, sets its
// message as interp's result and gives TCL_ERROR. Never throws: the plain
// bytes stand in when converting them runs out of memory.
int fail_with(Tcl_Interp* interp, const char* message) noexcept {
  Tcl_Obj* result = nullptr;
  try {
    result = new_string(message);
  } catch (...) {
    result = Tcl_NewStringObj(message, -1);
  }
  if (LastFailure* last = last_failure(interp)) {
    last->failure.hold_current();
    last->result = Obj(result);
  }
  Tcl_SetObjResult(interp, result);
  return TCL_ERROR;
}

int trampoline(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
  // Keep the function alive even if the command is deleted while it runs.
  std::shared_ptr<CommandFn> fn = static_cast<CommandData*>(cd)->fn;
  // A C++ failure never crosses Tcl's C frames: it is held and becomes a Tcl
  // error with its message; Interp::call throws it again on the C++ side,
  // and from the event loop the message reaches the background error handler.
  try {
    Code c = (*fn)(Args(objc, objv));
    Tcl_ResetResult(interp);
    return c == Code::Break ? TCL_BREAK : TCL_OK;
  } catch (const std::exception& e) {
    return fail_with(interp, e.what());
  } catch (...) {
    return fail_with(interp, "unknown failure");
  }
}

void delete_command_data(ClientData cd) { delete static_cast<CommandData*>(cd); }
}  // namespace

std::string Interp::create_command(CommandFn fn, std::string_view hint) {
  if (!last_failure(interp_)) Tcl_SetAssocData(interp_, LAST_FAILURE, delete_last_failure, new LastFailure);
  std::string name = "::quorvane::" + std::string(hint) + std::to_string(++next_command_);
  auto* data = new CommandData{std::make_shared<CommandFn>(std::move(fn))};
  Tcl_CreateObjCommand(interp_, name.c_str(), trampoline, data, delete_command_data);
  return name;
}

void Interp::delete_command(const std::string& name) {
  if (!Tcl_InterpDeleted(interp_)) Tcl_DeleteCommand(interp_, name.c_str());
}

bool Interp::has_input_context(const std::string& path) {
  Tk_Window main = Tk_MainWindow(interp_);
  Tk_Window w = main ? Tk_NameToWindow(interp_, to_tcl_utf(path).c_str(), main) : nullptr;
  if (!w) {
    Tcl_ResetResult(interp_);
    return false;
  }
#ifdef TK_USE_INPUT_METHODS
  return reinterpret_cast<TkWindow*>(w)->inputContext != nullptr;
#else
  return false;
#endif
}

bool Interp::has_input_method() {
  Tk_Window main = Tk_MainWindow(interp_);
#ifdef TK_USE_INPUT_METHODS
  return main && reinterpret_cast<TkWindow*>(main)->dispPtr->inputMethod != nullptr;
#else
  return false;
#endif
}

void Interp::set_var(const std::string& name, std::string_view value) {
  Obj v(value);
  Tcl_SetVar2Ex(interp_, name.c_str(), nullptr, v.get(), TCL_GLOBAL_ONLY);
}

std::string Interp::get_var(const std::string& name) {
  Tcl_Obj* v = Tcl_GetVar2Ex(interp_, name.c_str(), nullptr, TCL_GLOBAL_ONLY);
  return v ? Obj(v).str() : std::string();
}

// ---- X errors and the event loop ----------------------------------------------

namespace {
int swallow_x_error(ClientData, XErrorEvent*) { return 0; }
}  // namespace

void install_x_error_guard(Interp& interp) {
  Tk_Window main = Tk_MainWindow(interp.raw());
  if (!main) return;
  // Matches every error, request and serial on this display for good.
  Tk_CreateErrorHandler(Tk_Display(main), -1, -1, -1, swallow_x_error, nullptr);
}

// ---- which process a window belongs to ------------------------------------------

namespace {

std::string host_name() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

}  // namespace

void identify_main_window(Interp& interp) {
  const std::string host = host_name();
  if (!host.empty()) interp.try_call({"wm", "client", ".", host});
}

void identify_windows(Interp& interp) {
  const std::string host = host_name();
  if (host.empty()) return;
  interp.call({"wm", "client", ".", host});
  // Every later top-level window (ours, and those of Tk's own dialogs) is
  // given them as soon as it is made.
  const std::string name = interp.create_command(
      [&interp, host](const Args& a) {
        // Trace arguments: the command's words, its code, its result, "leave".
        if (a.size() < 3 || a.integer(2) != TCL_OK) return Code::Ok;
        int n = 0;
        Tcl_Obj** words = nullptr;
        if (Tcl_ListObjGetElements(nullptr, a.obj(1), &n, &words) == TCL_OK && n >= 2)
          interp.try_call({"wm", "client", Obj(words[1]), host});
        return Code::Ok;
      },
      "identify_toplevel");
  // Tk's own scripts in ::tk reach the command under its name there.
  for (const char* command : {"::toplevel", "::tk::toplevel"})
    if (interp.call({"info", "commands", command}).str() == command)
      interp.call({"trace", "add", "execution", command, "leave", Obj::list({name})});
}

void keep_app_name_registered(Interp& interp) {
  Tk_Window main = Tk_MainWindow(interp.raw());
  if (!main) return;
  // Until the server has the first registration's listing, the second would
  // race just as the first did.
  XSync(Tk_Display(main), False);
  const std::string name = interp.call({"tk", "appname"}).str();
  interp.call({"tk", "appname", name});
}

// ---- endings from outside --------------------------------------------------------

namespace {

int signal_pipe[2] = {-1, -1};
std::function<void(int)>* signal_fn = nullptr;
std::function<void()>* x_lost_fn = nullptr;

// Woken by every signal, for on_signals_late; -1 until it is set up.
int late_pipe[2] = {-1, -1};
std::atomic<unsigned> signals_taken{0};  // by the event loop, counted

void on_signal(int sig) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(sig);
  [[maybe_unused]] ssize_t n = ::write(signal_pipe[1], &byte, 1);  // a full pipe already holds a wake-up
  if (late_pipe[1] >= 0) n = ::write(late_pipe[1], &byte, 1);
  errno = saved;
}

void signal_arrived(ClientData, int) {
  unsigned char byte = 0;
  while (::read(signal_pipe[0], &byte, 1) == 1) {
    signals_taken.fetch_add(1);
    if (signal_fn) (*signal_fn)(byte);
  }
}

int x_connection_lost(Display* display) {
  if (x_lost_fn) (*x_lost_fn)();
  report_failure(std::string("X connection to ") + (display ? DisplayString(display) : "the display") + " broken");
  ::_exit(1);
}

}  // namespace

void on_signals(std::initializer_list<int> signals, std::function<void(int)> fn) {
  if (signal_fn) throw std::logic_error("signal handlers are set once");
  if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error(std::strerror(errno));
  signal_fn = new std::function<void(int)>(std::move(fn));
  Tcl_CreateFileHandler(signal_pipe[0], TCL_READABLE, signal_arrived, nullptr);
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int sig : signals) sigaction(sig, &sa, nullptr);
}

void on_signals_late(std::chrono::milliseconds grace, std::function<void(int)> late) {
  if (late_pipe[0] >= 0) throw std::logic_error("the late signal watch is set once");
  if (::pipe2(late_pipe, O_CLOEXEC) != 0) throw std::runtime_error(std::strerror(errno));
  std::thread([grace, late = std::move(late)] {
    // Signals are for the main thread's handler; this one only watches.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, nullptr);
    unsigned seen = 0;
    unsigned char byte = 0;
    for (;;) {
      ssize_t n = ::read(late_pipe[0], &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n != 1) return;
      ++seen;
      const auto deadline = std::chrono::steady_clock::now() + grace;
      while (signals_taken.load() < seen && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (signals_taken.load() < seen) late(byte);
    }
  }).detach();
}

void end_by_signal(int sig) {
  std::fflush(nullptr);
  struct sigaction sa {};
  sa.sa_handler = SIG_DFL;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);  // a signal whose default action is not to end
}

void on_x_connection_lost(std::function<void()> fn) {
  delete x_lost_fn;
  x_lost_fn = new std::function<void()>(std::move(fn));
  XSetIOErrorHandler(x_connection_lost);
}

int main_window_count() { return Tk_GetNumMainWindows(); }

void do_one_event() { Tcl_DoOneEvent(TCL_ALL_EVENTS); }

namespace {

void run_idle(ClientData data) {
  std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(data));
  (*fn)();
}

struct DestroyWatch {
  Tk_Window window;
  std::function<void()> fn;
};

void destroy_watch(ClientData data, XEvent* event) {
  if (event->type != DestroyNotify) return;
  std::unique_ptr<DestroyWatch> watch(static_cast<DestroyWatch*>(data));
  Tk_DeleteEventHandler(watch->window, StructureNotifyMask, destroy_watch, data);
  watch->fn();
}

}  // namespace

void when_idle(std::function<void()> fn) {
  Tcl_DoWhenIdle(run_idle, new std::function<void()>(std::move(fn)));
}

void on_main_window_destroyed(Tcl_Interp* interp, std::function<void()> fn) {
  Tk_Window main = Tk_MainWindow(interp);
  if (!main) throw TclError(Tcl_GetStringResult(interp));
  auto* watch = new DestroyWatch{main, std::move(fn)};
  Tk_CreateEventHandler(main, StructureNotifyMask, destroy_watch, watch);
}

void unwind_evaluations(Tcl_Interp* interp) {
  Tcl_CancelEval(interp, nullptr, nullptr, TCL_CANCEL_UNWIND);
}

bool is_unwinding(const Obj& options) {
  if (!options) return false;
  Tcl_Obj* code = nullptr;
  Obj key("-errorcode");
  if (Tcl_DictObjGet(nullptr, options.get(), key.get(), &code) != TCL_OK || !code) return false;
  int n = 0;
  Tcl_Obj** words = nullptr;
  if (Tcl_ListObjGetElements(nullptr, code, &n, &words) != TCL_OK || n < 2) return false;
  return std::strcmp(Tcl_GetString(words[0]), "TCL") == 0 && std::strcmp(Tcl_GetString(words[1]), "CANCEL") == 0;
}

void delete_commands_like(Tcl_Interp* interp, Tcl_Interp* model_interp, const std::string& model) {
  Tcl_CmdInfo want;
  if (!Tcl_GetCommandInfo(model_interp, model.c_str(), &want) || Tcl_InterpDeleted(interp)) return;
  Tcl_Obj* script = Tcl_NewStringObj("info commands", -1);
  Obj words(script);
  if (Tcl_EvalObjEx(interp, script, TCL_EVAL_GLOBAL) != TCL_OK) return;
  Obj names(Tcl_GetObjResult(interp));
  for (const auto& name : names.elements(interp)) {
    Tcl_CmdInfo info;
    const char* n = Tcl_GetString(name.get());
    if (Tcl_GetCommandInfo(interp, n, &info) && info.objProc == want.objProc && info.proc == want.proc &&
        info.deleteProc == want.deleteProc)
      Tcl_DeleteCommand(interp, n);
  }
}

}  // namespace quorvane::tk
