// The embedded-Python runner behind Render View, and the event dispatch that
// keeps the embedded toolkit binding's callbacks callable.
//
// tkinter's Tcl commands (every tk.Tk binds WM_DELETE_WINDOW, buttons bind
// their command) find the Python thread state in a per-thread slot that
// _tkinter fills only while one of its own Tcl calls (its mainloop, its
// dooneevent, tkapp.call...) is on the stack, and empties when that call
// returns. Such a command run by any other event loop ends the process. So,
// once Python is up, every event of the process is dispatched from inside a
// call of a private tkapp (a Tcl interpreter that tkinter made, without Tk),
// and C++ code that runs inside such a call and needs Python enters it the
// way tkinter's own callbacks do, through a Python-bound Tcl command, so that
// the slot is filled again when it returns.
#pragma once

#include <functional>
#include <string>

#include "tk/tk.h"

namespace quorvane::preview {

// Processes one event (waiting for one). Before Python is up this is
// Tcl_DoOneEvent; afterwards the event is dispatched in a state where the
// embedded binding's Tcl commands may be called.
void do_one_event();

// Runs fn, which may run a nested event loop (a modal dialog, tkwait), in
// that same state, and returns its result. Exceptions from fn reach the
// caller.
std::string modal(const std::function<std::string()>& fn);

using ShowError = std::function<void(const std::string& title, const std::string& message)>;

// Render View from a script text: runs it as the top-level code of a fresh
// namespace that holds only the built-ins, instantiates class_name with no
// arguments, titles the window "[Render View] {title}" and runs the event
// loop, which returns when no Tk main window is left in the thread. When a
// Render View's loop already runs further up the stack, that loop serves the
// new preview too and render returns once the window is made: loops never
// nest deeper than one. Every failure goes to show_error("Render Error",
// text), shown through modal(); when the failing script had already made a
// window, events are served as after a successful start. Once a preview's
// main window is destroyed, its instance and with it its Tcl interpreter are
// released (from the next idle moment of the event loop).
void render(const std::string& script, const std::string& class_name, const std::string& title,
            const ShowError& show_error);

// Whether the embedded interpreter is up (started by the first render).
bool python_started();

// For tests and benchmarks: called with each preview's Tcl interpreter once
// the preview is built and titled, before its event loop runs. The hook runs
// while Python holds the thread; it processes events only through modal().
using ReadyHook = std::function<void(tk::Interp& preview)>;
void set_ready_hook(ReadyHook hook);

}  // namespace quorvane::preview
