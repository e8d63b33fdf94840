// Python.h goes first: it sets feature macros that the standard headers read.
// clang-format off
#define PY_SSIZE_T_CLEAN
#include <Python.h>
// clang-format on

#include "ui/preview.h"

#include <exception>
#include <list>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quorvane::preview {

namespace {

// One owned reference.
class PyRef {
 public:
  PyRef() = default;
  explicit PyRef(PyObject* o) : p_(o) {}
  PyRef(const PyRef&) = delete;
  PyRef& operator=(const PyRef&) = delete;
  PyRef(PyRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  PyRef& operator=(PyRef&& o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~PyRef() { Py_XDECREF(p_); }
  PyObject* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  PyObject* p_ = nullptr;
};

// Text of a Python str as UTF-8 (characters it cannot encode become U+FFFD).
std::string utf8_of(PyObject* s) {
  PyRef bytes(PyUnicode_AsEncodedString(s, "utf-8", "replace"));
  if (!bytes) {
    PyErr_Clear();
    return {};
  }
  return std::string(PyBytes_AS_STRING(bytes.get()), static_cast<size_t>(PyBytes_GET_SIZE(bytes.get())));
}

PyObject* new_str(const std::string& utf8) {
  return PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "replace");
}

// Clears the pending Python exception and returns str(exc); the type name
// when that text is empty, so that an error box never stands blank.
std::string take_python_error() {
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  PyRef t(type), v(value), b(tb);
  std::string msg;
  if (v) {
    PyRef s(PyObject_Str(v.get()));
    if (s)
      msg = utf8_of(s.get());
    else
      PyErr_Clear();
  }
  if (msg.empty() && t && PyErr_GivenExceptionMatches(t.get(), PyExc_MemoryError))
    msg = "not enough memory to make the preview";
  if (msg.empty() && t && PyType_Check(t.get())) msg = reinterpret_cast<PyTypeObject*>(t.get())->tp_name;
  return msg.empty() ? "unknown Python error" : msg;
}

// Writes the pending exception with its traceback to standard error and
// clears it. Never exits, SystemExit included.
void report_python_error() {
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  if (type) PyErr_Display(type, value, tb);
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(tb);
  PyErr_Clear();
}

// A piece of C++ run across a C boundary (a Tcl command, a Python function);
// its exception is held as the toolkit layer holds a command's, and thrown
// again on the far side.
struct Job {
  const std::function<void()>* fn;
  tk::HeldFailure failure;

  void run() noexcept { failure.run(*fn); }
  void rethrow() { failure.rethrow(); }
};

// An open preview: the instance that the script's class made, held until
// its Tk main window is destroyed. Plain pointers: the runtime outlives
// Python's last safe moment at exit, so nothing is released then.
struct Preview {
  PyObject* app;        // owned reference
  Tcl_Interp* interp;   // its Tcl interpreter, kept alive by app
  bool closed = false;  // its main window is gone: to be released
};

struct Runtime {
  bool tried = false;
  bool up = false;
  std::string failure;                 // why Python could not be set up
  PyObject* tkapp = nullptr;           // the private tkapp: a Tcl interpreter without Tk, kept for good
  std::unique_ptr<tk::Interp> anchor;  // its interpreter
  std::string trampoline;              // C++ command in anchor: runs the pending job
  std::string python_entry;            // Python-bound command in anchor: runs the pending job
  // Entries into Python made from outside every Python frame (at most one is
  // active: everything nested sees a Python frame below it).
  int outer_entries = 0;
  Job* pending = nullptr;  // handed to the next trampoline or python_entry
  ReadyHook ready_hook;
  // Whether an event loop of a Render View runs (somewhere on the stack). A
  // later preview is served by it: loops never nest more than one deep.
  bool serving = false;
  std::list<Preview> previews;
  bool release_scheduled = false;
};

Runtime& rt() {
  static Runtime r;
  return r;
}

// Where the running code stands with respect to tkinter:
// - Outside: no Python frame below us; we do not hold the GIL and tkinter's
//   thread-state slot is empty.
// - InTcl: inside a Tcl call that tkinter made (or one of our entries
//   modelled on it): the GIL is free and the slot is set, so tkinter's
//   commands can run.
// - InPython: we hold the GIL; the slot is empty.
// Every way into Python from C++ goes through the functions below, so a
// free GIL with one of our entries active means the innermost frame is a
// Tcl call of tkinter's, where the slot is set.
enum class Where { Outside, InTcl, InPython };

Where where() {
  Runtime& r = rt();
  if (!r.up) return Where::Outside;
  if (PyGILState_Check()) return Where::InPython;
  return r.outer_entries > 0 ? Where::InTcl : Where::Outside;
}

// Holds the GIL for a scope entered from Outside.
class OuterEntry {
 public:
  OuterEntry() : state_(PyGILState_Ensure()) { ++rt().outer_entries; }
  ~OuterEntry() {
    --rt().outer_entries;
    PyGILState_Release(state_);
  }
  OuterEntry(const OuterEntry&) = delete;
  OuterEntry& operator=(const OuterEntry&) = delete;

 private:
  PyGILState_STATE state_;
};

// Holding the GIL: runs the job inside tkapp.call(trampoline), where tkinter
// has set its thread-state slot and released the GIL. The slot is empty
// again when this returns, which is right for a caller that holds the GIL.
void run_in_tcl_call(Job& job) {
  Runtime& r = rt();
  r.pending = &job;
  PyRef res(PyObject_CallMethod(r.tkapp, "call", "s", r.trampoline.c_str()));
  r.pending = nullptr;
  if (!res) throw std::runtime_error(take_python_error());
}

// Runs fn where tkinter's Tcl commands may be called, with the GIL free.
void in_tkinter_state(const std::function<void()>& fn) {
  switch (where()) {
    case Where::InTcl:
      fn();
      return;
    case Where::Outside:
      if (!rt().up) {
        fn();
        return;
      }
      {
        Job job{&fn, {}};
        {
          OuterEntry entry;
          run_in_tcl_call(job);
        }
        job.rethrow();
      }
      return;
    case Where::InPython: {
      Job job{&fn, {}};
      run_in_tcl_call(job);
      job.rethrow();
      return;
    }
  }
}

// Runs fn holding the GIL and leaves tkinter's slot as it found it. From
// inside a Tcl call this goes through a Python-bound Tcl command, as
// tkinter's own callbacks do: the command takes the thread state from the
// slot on the way in and puts it back on the way out.
void with_python(const std::function<void()>& fn) {
  switch (where()) {
    case Where::InPython:
      fn();
      return;
    case Where::Outside: {
      OuterEntry entry;
      fn();
      return;
    }
    case Where::InTcl: {
      Runtime& r = rt();
      Job job{&fn, {}};
      r.pending = &job;
      try {
        r.anchor->call({r.python_entry});
      } catch (...) {
        r.pending = nullptr;
        throw;
      }
      r.pending = nullptr;
      job.rethrow();
      return;
    }
  }
}

PyObject* python_entry(PyObject*, PyObject*) {
  // Never fails: a failure here would be kept by _tkinter and end the next
  // mainloop that runs.
  Job* job = std::exchange(rt().pending, nullptr);
  if (job) job->run();
  Py_RETURN_NONE;
}

PyMethodDef PYTHON_ENTRY_DEF = {"quorvane_python_entry", python_entry, METH_VARARGS, nullptr};

// The Python installation whose tkinter loads our libtk8.6.
#ifndef QV_SYSTEM_PYTHON
#define QV_SYSTEM_PYTHON "/usr/bin/python3"
#endif

// Starts the interpreter once; on failure says why (every later call too).
bool ensure_python(std::string& why) {
  Runtime& r = rt();
  if (r.tried) {
    why = r.failure;
    return r.up;
  }
  r.tried = true;

  PyConfig config;
  PyConfig_InitIsolatedConfig(&config);
  config.install_signal_handlers = 0;
  config.use_environment = 0;
  config.user_site_directory = 0;
  config.site_import = 0;     // no .pth files: the script needs only the standard library
  config.write_bytecode = 0;  // Render View writes nothing to disk
  config.parse_argv = 0;
  // Paths are computed from the system interpreter, so that its standard
  // library and its lib-dynload (_tkinter) are the ones found.
  PyStatus status = PyConfig_SetBytesString(&config, &config.program_name, QV_SYSTEM_PYTHON);
  if (!PyStatus_Exception(status)) status = Py_InitializeFromConfig(&config);
  PyConfig_Clear(&config);
  if (PyStatus_Exception(status)) {
    r.failure = std::string("cannot start Python: ") + (status.err_msg ? status.err_msg : "initialisation failed");
    why = r.failure;
    return false;
  }

  // We hold the GIL until the end of this block.
  try {
    PyRef tkinter(PyImport_ImportModule("_tkinter"));
    if (!tkinter) throw std::runtime_error(take_python_error());
    // create(screenName, baseName, className, interactive, wantobjects,
    // wantTk, sync, use): without Tk, so it adds no main window.
    PyRef app(PyObject_CallMethod(tkinter.get(), "create", "OssiiiiO", Py_None, "", "Tk", 0, 1, 0, 0, Py_None));
    if (!app) throw std::runtime_error(take_python_error());
    PyRef addr(PyObject_CallMethod(app.get(), "interpaddr", nullptr));
    void* raw = addr ? PyLong_AsVoidPtr(addr.get()) : nullptr;
    if (!raw) throw std::runtime_error(PyErr_Occurred() ? take_python_error() : "no Tcl interpreter");
    r.anchor = std::make_unique<tk::Interp>(static_cast<Tcl_Interp*>(raw));
    r.trampoline = r.anchor->create_command(
        [](const tk::Args&) {
          Job* job = std::exchange(rt().pending, nullptr);
          if (job) job->run();
          return tk::Code::Ok;
        },
        "trampoline");
    r.python_entry = "::quorvane::python_entry";
    PyRef entry(PyCFunction_New(&PYTHON_ENTRY_DEF, nullptr));
    PyRef made(entry ? PyObject_CallMethod(app.get(), "createcommand", "sO", r.python_entry.c_str(), entry.get())
                     : nullptr);
    if (!made) throw std::runtime_error(take_python_error());
    r.tkapp = app.get();
    Py_INCREF(r.tkapp);
  } catch (const std::exception& e) {
    r.failure = std::string("cannot start Python's Tk binding: ") + e.what();
  }
  PyEval_SaveThread();
  r.up = r.failure.empty();
  why = r.failure;
  return r.up;
}

// Holding the GIL: serves events until no Tk main window is left, through
// the binding's mainloop (of the private tkapp, so that no preview's
// interpreter is held by the loop). A failure that escapes a callback
// (tkinter keeps it and ends mainloop with it) is written to standard error
// and the loop goes on. Nothing happens when such a loop already runs
// further up: it serves every window of the thread, new ones included.
void serve() {
  Runtime& r = rt();
  if (r.serving) return;
  PyRef mainloop(PyObject_GetAttrString(r.tkapp, "mainloop"));
  if (!mainloop) {
    report_python_error();
    return;
  }
  r.serving = true;
  while (tk::main_window_count() > 0) {
    PyRef res(PyObject_CallNoArgs(mainloop.get()));
    if (!res) report_python_error();
  }
  r.serving = false;
}

// Releases the previews whose windows are gone: the Python-bound commands
// left in their interpreters (they hold the instance, which holds the
// interpreter), then the instances themselves, and with them the
// interpreters. Runs from the event loop, in whatever state it is in.
void release_closed_previews() noexcept {
  Runtime& r = rt();
  r.release_scheduled = false;
  std::vector<Preview> closed;
  for (auto it = r.previews.begin(); it != r.previews.end();) {
    if (it->closed) {
      closed.push_back(*it);
      it = r.previews.erase(it);
    } else {
      ++it;
    }
  }
  if (closed.empty()) return;
  try {
    in_tkinter_state([&] {
      for (const auto& p : closed) tk::delete_commands_like(p.interp, r.anchor->raw(), r.python_entry);
    });
  } catch (const std::exception& e) {
    tk::report_failure(e.what());
  }
  try {
    with_python([&] {
      PyRef binding(PyImport_ImportModule("tkinter"));
      PyRef root(binding ? PyObject_GetAttrString(binding.get(), "_default_root") : nullptr);
      PyErr_Clear();
      for (const auto& p : closed) {
        // tkinter's default root when it was the first Tk made: a window
        // destroyed from Tcl leaves it there.
        if (root && root.get() == p.app && PyObject_SetAttrString(binding.get(), "_default_root", Py_None) < 0)
          PyErr_Clear();
        Py_DECREF(p.app);
      }
      root = PyRef();
      // The widgets and the namespace hold one another.
      PyGC_Collect();
      PyErr_Clear();
    });
  } catch (const std::exception& e) {
    tk::report_failure(e.what());
  }
}

// Holding the GIL: keeps app (a new reference) until its main window goes.
void keep_until_closed(PyRef app, Tcl_Interp* interp) {
  Runtime& r = rt();
  r.previews.push_back(Preview{app.get(), interp});
  Preview* p = &r.previews.back();
  try {
    tk::on_main_window_destroyed(interp, [p] {
      p->closed = true;
      Runtime& r = rt();
      if (!r.release_scheduled) {
        r.release_scheduled = true;
        tk::when_idle(release_closed_previews);
      }
    });
  } catch (const tk::TclError&) {
    r.previews.pop_back();  // no window left to wait for: app goes now
    return;
  }
  Py_INCREF(app.get());
}

void flush_python_streams() {
  for (const char* name : {"stdout", "stderr"}) {
    PyObject* stream = PySys_GetObject(name);  // borrowed
    if (!stream || stream == Py_None) continue;
    PyRef res(PyObject_CallMethod(stream, "flush", nullptr));
    if (!res) PyErr_Clear();
  }
}

// Holding the GIL: steps 2 to 5. Returns the instance, or null with the
// failure's text in `error`.
PyRef build_preview(const std::string& script, const std::string& class_name, const std::string& title,
                    PyObject* binding, std::string& error) {
  auto fail = [&](std::string msg) {
    error = std::move(msg);
    return PyRef();
  };
  PyObject* builtins = PyEval_GetBuiltins();  // borrowed
  PyRef ns(PyDict_New());
  if (!ns || PyDict_SetItemString(ns.get(), "__builtins__", builtins) < 0) return fail(take_python_error());
  PyRef source(PyUnicode_DecodeUTF8(script.data(), static_cast<Py_ssize_t>(script.size()), "strict"));
  if (!source) return fail(take_python_error());
  PyObject* compile = PyDict_GetItemString(builtins, "compile");  // borrowed
  if (!compile) return fail("compile() is missing");
  PyRef code(PyObject_CallFunction(compile, "Oss", source.get(), "<Render View>", "exec"));
  if (!code) return fail(take_python_error());
  PyRef ran(PyEval_EvalCode(code.get(), ns.get(), ns.get()));
  if (!ran) return fail(take_python_error());

  PyRef key(new_str(class_name));
  PyObject* cls = key ? PyDict_GetItemWithError(ns.get(), key.get()) : nullptr;  // borrowed
  if (!cls) {
    if (PyErr_Occurred()) return fail(take_python_error());
    return fail("Preview class not found.");
  }
  PyRef app(PyObject_CallNoArgs(cls));
  if (!app) return fail(take_python_error());

  // Through the binding's own class, so that an element whose variable name
  // shadows the window's "title" cannot stand in the way.
  PyRef tk_class(PyObject_GetAttrString(binding, "Tk"));
  PyRef full_title(new_str("[Render View] " + title));
  PyRef done(tk_class && full_title ? PyObject_CallMethod(tk_class.get(), "wm_title", "OO", app.get(), full_title.get())
                                    : nullptr);
  if (!done) return fail(take_python_error());
  return app;
}

// The Tcl interpreter of a tkinter instance, or null with the reason in
// `error`.
Tcl_Interp* interp_of(PyObject* app, std::string& error) {
  PyRef tkapp(PyObject_GetAttrString(app, "tk"));
  PyRef addr(tkapp ? PyObject_CallMethod(tkapp.get(), "interpaddr", nullptr) : nullptr);
  void* raw = addr ? PyLong_AsVoidPtr(addr.get()) : nullptr;
  if (!raw) error = PyErr_Occurred() ? take_python_error() : "the window has no Tcl interpreter";
  return static_cast<Tcl_Interp*>(raw);
}

void call_ready_hook(Tcl_Interp* raw) {
  Runtime& r = rt();
  if (!r.ready_hook || !raw) return;
  tk::Interp preview(raw);
  r.ready_hook(preview);
}

// Holding the GIL: steps 2 to 6. `report` shows a failure; windows_before
// is the number of Tk main windows before the script ran.
void run_preview(const std::string& script, const std::string& class_name, const std::string& title, int windows_before,
                 const std::function<void(const std::string&)>& report) {
  std::string error;
  PyRef binding(PyImport_ImportModule("tkinter"));
  PyRef app;
  if (binding)
    app = build_preview(script, class_name, title, binding.get(), error);
  else
    error = take_python_error();
  if (!app) {
    report(error);
    // A window that the script made before it failed stays open; it is
    // served here like a preview that started well.
    if (tk::main_window_count() > windows_before) serve();
    return;
  }
  // A preview whose interpreter cannot be reached could be neither served
  // nor released: it is refused with the reason, never dropped unseen.
  Tcl_Interp* interp = interp_of(app.get(), error);
  if (!interp) {
    report(error);
    if (tk::main_window_count() > windows_before) serve();
    return;
  }
  tk::Interp preview(interp);
  tk::identify_main_window(preview);
  // Tools outside the program find a preview by its application name.
  try {
    tk::keep_app_name_registered(preview);
  } catch (const std::exception& e) {
    tk::report_failure(e.what());
  }
  try {
    call_ready_hook(interp);
  } catch (const std::exception& e) {
    tk::report_failure(e.what());
  }
  keep_until_closed(std::move(app), interp);
  serve();
}

}  // namespace

void do_one_event() {
  in_tkinter_state([] { tk::do_one_event(); });
}

std::string modal(const std::function<std::string()>& fn) {
  std::string out;
  in_tkinter_state([&] { out = fn(); });
  return out;
}

bool python_started() { return rt().up; }

void set_ready_hook(ReadyHook hook) { rt().ready_hook = std::move(hook); }

void render(const std::string& script_text, const std::string& class_name_text, const std::string& title_text,
            const ShowError& show_error) {
  // Copies: the caller's strings may belong to a project that a command run
  // by the loop below replaces.
  const std::string script = script_text, class_name = class_name_text, title = title_text;
  auto report = [&](const std::string& message) {
    try {
      in_tkinter_state([&] { show_error("Render Error", message); });
    } catch (const std::exception& e) {
      tk::report_failure("Render Error: " + message + " (" + e.what() + ")");
    }
  };

  std::string why;
  if (!ensure_python(why)) {
    report(why);
    return;
  }
  const int windows_before = tk::main_window_count();
  try {
    with_python([&] {
      run_preview(script, class_name, title, windows_before, report);
      flush_python_streams();
    });
  } catch (const std::bad_alloc&) {
    report("not enough memory to make the preview");
  } catch (const std::exception& e) {
    report(e.what());
  }
}

}  // namespace quorvane::preview
