// A Tk application of its own that lists the display's Tk applications
// (`winfo interps`) over and over, as an outside tool that looks for a
// program's windows by their application names does. Each listing takes the
// X server for a moment and erases the entries it cannot confirm.
//
//   tk_app_lister BOUND_SECONDS
//
// Writes "listing" once the first listing is done, then goes on until its
// standard input ends (the test is done with it) or, failing that, until
// BOUND_SECONDS have passed, when it says what it waited for and ends with
// status 1.
#include <tcl.h>
#include <tk.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const long bound = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 0;
  if (bound <= 0) {
    std::fprintf(stderr, "usage: tk_app_lister BOUND_SECONDS\n");
    return 2;
  }
  Tcl_FindExecutable(argv[0]);
  Tcl_Interp* interp = Tcl_CreateInterp();
  // Its own name among the applications, rather than Tk's default "tk".
  Tcl_SetVar2(interp, "argv0", nullptr, "tk_app_lister", TCL_GLOBAL_ONLY);
  if (Tcl_Init(interp) != TCL_OK || Tk_Init(interp) != TCL_OK) {
    std::fprintf(stderr, "tk_app_lister: %s\n", Tcl_GetStringResult(interp));
    return 2;
  }
  Tcl_SetVar2Ex(interp, "bound_ms", nullptr, Tcl_NewLongObj(bound * 1000), TCL_GLOBAL_ONLY);
  const char* script = R"(
    wm withdraw .
    fconfigure stdin -blocking 0
    fileevent stdin readable {
      read stdin
      if {[eof stdin]} { exit 0 }
    }
    after $bound_ms {
      puts stderr "tk_app_lister: gave up after [expr {$bound_ms / 1000}] s waiting for its standard input to end"
      exit 1
    }
    winfo interps
    puts listing
    flush stdout
    while 1 {
      winfo interps
      update
    }
  )";
  if (Tcl_Eval(interp, script) != TCL_OK) {
    std::fprintf(stderr, "tk_app_lister: %s\n", Tcl_GetStringResult(interp));
    return 2;
  }
  return 0;
}
