// The toolkit layer: a thin C++ face over the Tcl/Tk C API. Data always
// travels as separate words (Tcl_EvalObjv), never spliced into script text.
// This is the only header that includes tcl.h/tk.h; it knows nothing of the
// builder.
#pragma once

#include <tcl.h>

#include <chrono>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane::tk {

// Tcl 8.6 keeps text as "modified UTF-8": NUL as C0 80 and characters above
// U+FFFF as two encoded surrogates. These convert at the boundary so that the
// rest of the program only ever sees real UTF-8.
std::string to_tcl_utf(std::string_view utf8);
std::string from_tcl_utf(std::string_view tcl);

// A file name as Tcl holds it (a file chooser's answer, a glob) in the bytes
// that the C library takes: converted to the system encoding, as Tcl's own
// `open` converts it, so that both name the same file in any locale.
// A name that the encoding cannot hold is refused (std::runtime_error saying
// why), never turned into another name.
class Obj;
std::string native_file_name(const Obj& name);
// The same from the name's text as Tcl holds it.
std::string native_file_name(const std::string& tcl_name);
// Under the C or POSIX locale, file names are taken as UTF-8 (Tcl's own
// `open`, `file` and file choosers included). Called once, at start.
void use_utf8_file_names_in_c_locale();

// Writes "quorvane: " and message as one line to standard error: the way
// every failure that no window can show is reported.
void report_failure(std::string_view message);

// An error raised by a Tcl command; the message is Tcl's result text.
class TclError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A C++ exception held while C frames that it must not cross (Tcl's,
// Python's) return, and thrown again, the same object, once C++ code has the
// stack back: the way _tkinter carries a Python exception through a Tcl
// command.
class HeldFailure {
 public:
  // Runs fn; what it throws is held instead of let out.
  void run(const std::function<void()>& fn) noexcept;
  // Holds the exception being handled (inside a catch block).
  void hold_current() noexcept { e_ = std::current_exception(); }
  explicit operator bool() const { return static_cast<bool>(e_); }
  // Throws the held exception, if any, and holds nothing any more.
  void rethrow();
  void drop() noexcept { e_ = nullptr; }

 private:
  std::exception_ptr e_;
};

// Owning handle of one Tcl_Obj (holds a reference for its lifetime).
class Obj {
 public:
  Obj() = default;
  // Adopts o, taking a reference of our own (o may be a fresh object).
  explicit Obj(Tcl_Obj* o) : o_(o) { if (o_) Tcl_IncrRefCount(o_); }
  Obj(std::string_view utf8);
  Obj(const std::string& utf8) : Obj(std::string_view(utf8)) {}
  Obj(const char* utf8) : Obj(std::string_view(utf8)) {}
  Obj(int v);
  Obj(long v);
  Obj(long long v);
  Obj(double v);
  Obj(const Obj& other) : Obj(other.o_) {}
  Obj(Obj&& other) noexcept : o_(other.o_) { other.o_ = nullptr; }
  Obj& operator=(Obj other) noexcept { std::swap(o_, other.o_); return *this; }
  ~Obj() { if (o_) Tcl_DecrRefCount(o_); }

  // A Tcl list of the given words.
  static Obj list(const std::vector<Obj>& items);
  // A byte array (binary data, such as an image file's contents).
  static Obj bytes(const unsigned char* data, size_t length);

  Tcl_Obj* get() const { return o_; }
  explicit operator bool() const { return o_ != nullptr; }
  // The value as real UTF-8.
  std::string str() const;
  // The value as a list of words (throws TclError when it is not a list).
  std::vector<Obj> elements(Tcl_Interp* interp = nullptr) const;

 private:
  Tcl_Obj* o_ = nullptr;
};

// Arguments of a command call, objv[0] being the command name.
class Args {
 public:
  Args(int objc, Tcl_Obj* const* objv) : objc_(objc), objv_(objv) {}
  int size() const { return objc_; }
  Tcl_Obj* obj(int i) const { return objv_[i]; }
  std::string str(int i) const;
  // Whole number argument (for %x/%y codes); 0 when it is not one.
  long integer(int i) const;

 private:
  int objc_;
  Tcl_Obj* const* objv_;
};

// What a C++ command tells Tcl: go on, or stop the event here ("break").
enum class Code { Ok, Break };
using CommandFn = std::function<Code(const Args&)>;

class Interp {
 public:
  // Creates a new interpreter with Tcl and Tk initialised (needs a display).
  // Only its windows that take typed text (entries, texts, spin and combo
  // boxes, canvases) get an X input context, when they first take the focus.
  // app_name, when given, names the main window, whose class is the name
  // with its first letter in upper case; both make its WM_CLASS. Without
  // it Tk takes "tk" and "Tk".
  static std::unique_ptr<Interp> create_tk(const char* app_name = nullptr);
  explicit Interp(Tcl_Interp* raw, bool owned = false);
  ~Interp();
  Interp(const Interp&) = delete;
  Interp& operator=(const Interp&) = delete;

  Tcl_Interp* raw() const { return interp_; }

  // Runs one command, given as words. A failure of one of our C++ commands
  // under it comes back as the exception that the command threw; any other
  // failure throws TclError.
  Obj call(const std::vector<Obj>& words);
  Obj call(std::initializer_list<Obj> words) { return call(std::vector<Obj>(words)); }
  // Runs one command; a failure (a C++ command's exception included) is
  // dropped and reported as false.
  bool try_call(const std::vector<Obj>& words);
  bool try_call(std::initializer_list<Obj> words) { return try_call(std::vector<Obj>(words)); }
  // Evaluates a literal script of our own (never built from data); fails as
  // call does.
  Obj eval_literal(const char* script);

  // Creates a command whose client data owns fn; the name is unique and made
  // by us. The command lives until delete_command or the interpreter's end.
  // An exception from fn never crosses Tcl's C frames: it is held, and the
  // command fails with its message as a Tcl error. A Tcl caller can catch
  // that error; call() throws the held exception again when the failure
  // reaches it unchanged; from the event loop it reaches Tcl's `bgerror`.
  std::string create_command(CommandFn fn, std::string_view hint = "cb");
  void delete_command(const std::string& name);

  // Whether Tk has made an X input context for the window at path, and
  // whether the display has an input method to make them from at all.
  bool has_input_context(const std::string& path);
  bool has_input_method();

  // Tk variables (global), as real UTF-8.
  void set_var(const std::string& name, std::string_view value);
  std::string get_var(const std::string& name);

 private:
  // The result of a failed evaluation: a C++ command's exception, or TclError.
  [[noreturn]] void fail();

  Tcl_Interp* interp_;
  bool owned_;
  bool filters_input_contexts_ = false;  // see create_tk
  unsigned long next_command_ = 0;
};

// Installs, for the display of interp's main window, an X error handler that
// swallows every error: a request the X server refuses (a window too large,
// a font it cannot render) must not end the program.
void install_x_error_guard(Interp& interp);

// Tells the desktop which process and machine the windows of interp belong
// to (_NET_WM_PID and WM_CLIENT_MACHINE on each top-level window's wrapper),
// so that it can offer to end the program when it stops answering. Every
// top-level window, the main window and those made later (Tk's own dialogs
// included), has them from when it is made, before it is first shown: Tk's
// `wm client` writes both. create_tk calls it.
void identify_windows(Interp& interp);
// The same for the main window of an interpreter that the program does not
// own, such as a Render View preview's (its later top-levels are its own).
void identify_main_window(Interp& interp);

// Registers the application name of interp's main window (`tk appname`)
// once more, after the first registration has fully reached the X server.
// Tk writes a new name into the display's registry, lets other clients in,
// and only then lists it on this process's communication window; another
// client that lists the display's applications (`winfo interps`) in that
// moment finds the entry unconfirmed and erases it, so the application can
// be neither listed nor reached by `send`. The first application of a
// process is spared (its window lists nothing yet, which passes), every
// later one is not. The second registration finds its name listed already.
void keep_app_name_registered(Interp& interp);

// Calls fn(signal) from the event loop, never from the signal handler, when
// the process receives one of these signals; the handler only writes the
// signal's number to a pipe that the event loop watches. Once per process.
void on_signals(std::initializer_list<int> signals, std::function<void(int)> fn);
// When fn of on_signals has not begun within `grace` of a signal's arrival
// (the event loop is held up by long work), calls late(signal) on a thread
// of its own instead. late must make no Tcl, Tk or X call. Once per process,
// after on_signals.
void on_signals_late(std::chrono::milliseconds grace, std::function<void(int)> late);
// Ends the process as the signal would have with its default action (the
// status a shell shows as 128 + signal).
[[noreturn]] void end_by_signal(int signal);

// Calls fn when the connection to the X server is lost (Xlib's I/O error
// path), then ends the process with status 1 instead of Xlib's own exit.
// fn runs inside Xlib: it must make no X or Tk call, and must not throw.
void on_x_connection_lost(std::function<void()> fn);

// Number of Tk main windows left in this thread (ours and any other interp's).
int main_window_count();
// Processes one event, waiting for it when none is ready.
void do_one_event();
// Calls fn once, from the event loop, when it next goes idle (also from
// `update idletasks`). fn must not throw.
void when_idle(std::function<void()> fn);
// Calls fn once when the Tk main window of interp is destroyed, from inside
// Tk's destruction (fn must not throw, nor call into interp). Throws
// TclError when interp has no main window.
void on_main_window_destroyed(Tcl_Interp* interp, std::function<void()> fn);
// Makes every evaluation running in interp fail with "eval unwound", up to
// the outermost one, nested event loops (vwait, tkwait) included; `catch`
// cannot stop it. Safe from inside Tk's destruction of a window.
void unwind_evaluations(Tcl_Interp* interp);
// Whether the failure that the background error handler received (its
// options dictionary) is such an unwinding.
bool is_unwinding(const Obj& options);
// Deletes every global command of interp whose C procedure is the one of
// `model` in model_interp (say, every command that one extension made).
void delete_commands_like(Tcl_Interp* interp, Tcl_Interp* model_interp, const std::string& model);

}  // namespace quorvane::tk
