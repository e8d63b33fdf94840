// Shared fixture for tests on real Tk windows (under Xvfb): builds the main
// window, drives it with `event generate`, and stands Tcl procs in for modal
// dialogs so that they record their call and return a scripted answer.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/project/model.h"
#include "ui/app.h"
#include "tk/tk.h"

namespace quorvane::testing {

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    reset_id_counter();
    app = std::make_unique<QuorvaneApp>();
    // Stand-ins for the modal dialogs: each call is appended to ::dialog_calls
    // and answered from the queue ::dialog_answers (default: "" / "ok").
    tcl_script(R"(
      set ::dialog_calls {}
      set ::dialog_answers {}
      proc ::next_answer {default} {
        if {[llength $::dialog_answers] == 0} { return $default }
        set a [lindex $::dialog_answers 0]
        set ::dialog_answers [lrange $::dialog_answers 1 end]
        return $a
      }
      proc ::tk_messageBox {args} { lappend ::dialog_calls [list tk_messageBox {*}$args]; return [::next_answer ok] }
      proc ::tk_getOpenFile {args} { lappend ::dialog_calls [list tk_getOpenFile {*}$args]; return [::next_answer {}] }
      proc ::tk_getSaveFile {args} { lappend ::dialog_calls [list tk_getSaveFile {*}$args]; return [::next_answer {}] }
    )");
    show();
  }

  void TearDown() override { app.reset(); }

  tk::Interp& ip() { return app->interp(); }
  std::string tcl(std::initializer_list<tk::Obj> words) { return ip().call(words).str(); }
  std::string tcl_script(const char* script) { return ip().eval_literal(script).str(); }

  // Maps the main window and waits until Tk is idle.
  void show() {
    for (int i = 0; i < 200 && tcl({"winfo", "viewable", "."}) != "1"; ++i) {
      tcl({"update"});
      tcl({"after", 10});
    }
    tcl({"update"});
  }
  void update() { tcl({"update"}); }

  // Scripted answers for the next dialogs, in order.
  void answer(std::initializer_list<std::string> answers) {
    for (const auto& a : answers) ip().call({"lappend", "::dialog_answers", a});
  }
  // The recorded dialog calls, each as a list of words.
  std::vector<std::vector<std::string>> dialog_calls() {
    std::vector<std::vector<std::string>> out;
    for (auto& call : ip().call({"set", "::dialog_calls"}).elements(ip().raw())) {
      std::vector<std::string> words;
      for (auto& w : call.elements(ip().raw())) words.push_back(w.str());
      out.push_back(words);
    }
    return out;
  }
  // The value of an option in a recorded dialog call ("" when absent).
  static std::string option(const std::vector<std::string>& call, const std::string& name) {
    for (size_t i = 1; i + 1 < call.size(); ++i)
      if (call[i] == name) return call[i + 1];
    return "";
  }

  // Pointer actions on a widget, coordinates relative to it.
  void press(const std::string& w, int x, int y) {
    tcl({"event", "generate", w, "<ButtonPress-1>", "-x", x, "-y", y});
    update();
  }
  void motion(const std::string& w, int x, int y) {
    tcl({"event", "generate", w, "<B1-Motion>", "-x", x, "-y", y, "-state", 256});
    update();
  }
  void release(const std::string& w, int x, int y) {
    tcl({"event", "generate", w, "<ButtonRelease-1>", "-x", x, "-y", y});
    update();
  }
  void click_surface(int x, int y) {
    press(app->editor->surface, x, y);
    release(app->editor->surface, x, y);
  }
  // A key press delivered to the widget that has the focus.
  void key(const std::string& w, const std::string& keysym) {
    tcl({"focus", "-force", w});
    update();
    tcl({"event", "generate", w, "<KeyPress>", "-keysym", keysym});
    update();
  }
  void pick(const std::string& type) {
    tcl({app->palette->button_path(type), "invoke"});
    update();
  }

  std::string title() { return tcl({"wm", "title", "."}); }
  std::string status_text() { return tcl({app->status, "cget", "-text"}); }
  std::string live(const std::string& id) { return app->editor->widget_map.at(id).path; }
  std::string place_info(const std::string& id, const char* opt) {
    return tcl({"dict", "get", tk::Obj(tcl({"place", "info", live(id)})), opt});
  }

  std::unique_ptr<QuorvaneApp> app;
};

}  // namespace quorvane::testing
