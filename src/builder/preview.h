// The embedded-Python runner behind Render View, and the event dispatch that
// keeps the embedded toolkit binding's callbacks callable once it has run.
#pragma once

#include <functional>
#include <string>

namespace quorvane::preview {

// Processes one event (waiting for one). Before any preview has run this is
// Tcl_DoOneEvent; afterwards the event is dispatched in a state where the
// embedded binding's Tcl commands may be called.
void do_one_event();

// Runs fn, which may run a nested event loop (a modal dialog), in that same
// state; returns its result.
std::string modal(const std::function<std::string()>& fn);

}  // namespace quorvane::preview
