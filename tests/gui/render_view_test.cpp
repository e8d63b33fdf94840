// Render View: the embedded Python runs the exported script as a live preview
// window beside the main window. render_view() returns only when no Tk main
// window is left, so each test drives the windows from `after` timers that
// are scheduled before the command runs, the way a user acts inside the
// running loops. Windows are closed the way a window manager closes them: a
// WM_DELETE_WINDOW client message sent through the X server.
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/export/generator.h"
#include "core/project/widget_kinds.h"
#include "ui/preview.h"
#include "gui_fixture.h"
#include "program_child.h"

using namespace quorvane;
using namespace quorvane::testing;

namespace {

// A preview script in the shape of the export, with a few live widgets whose
// handlers leave traces in Tcl variables of the preview's interpreter.
const char* const WIDGETS_SCRIPT = R"(
import tkinter as tk
from tkinter import ttk

class PreviewApp(tk.Tk):
    def __init__(self):
        super().__init__()
        self.title('Widgets')
        self.geometry('400x300')
        self.clicks = 0
        self.root_frame = tk.Frame(self, name='root')
        self.root_frame.place(x=0, y=0, relwidth=1, relheight=1)
        ttk.Button(self.root_frame, name='save', text='Save', command=self.on_save).place(x=10, y=10, width=120, height=32)
        ttk.Checkbutton(self.root_frame, name='check', text='Check').place(x=10, y=50, width=120, height=32)
        ttk.Entry(self.root_frame, name='entry').place(x=10, y=90, width=120, height=32)
        ttk.Button(self.root_frame, name='boom', text='Boom', command=self.on_boom).place(x=10, y=130, width=120, height=32)
        ttk.Button(self.root_frame, name='leave', text='Leave', command=self.on_leave).place(x=10, y=170, width=120, height=32)

    def on_save(self):
        self.clicks += 1
        self.setvar('clicks', self.clicks)

    def on_boom(self):
        raise RuntimeError('boom')

    def on_leave(self):
        # SystemExit passes tkinter's callback guard; _tkinter keeps it and
        # ends the running mainloop with it.
        self.tk.createtimerhandler(0, self.exit_now)

    def exit_now(self):
        self.setvar('left', 1)
        raise SystemExit(3)

if __name__ == '__main__':
    raise SystemExit('the module name must not be __main__')
)";

}  // namespace

class RenderView : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    if (IsSkipped()) return;
    preview::set_ready_hook([this](tk::Interp& p) { previews.push_back(std::make_shared<tk::Interp>(p.raw())); });
  }
  void TearDown() override {
    preview::set_ready_hook(nullptr);
    steps_.reset();
    GuiTest::TearDown();
  }

  // Steps plus a watchdog that closes every window should one be left open.
  void run_steps(std::vector<std::function<void()>> steps, int gap = 60, int watchdog_ms = 30000) {
    steps_ = std::make_unique<Steps>(ip(), gap);
    steps_->start(std::move(steps));
    std::string watchdog = ip().create_command(
        [this](const tk::Args&) {
          ADD_FAILURE() << "watchdog: " << tk::main_window_count() << " windows left open after step "
                        << steps_->done();
          for (auto& p : previews)
            if (!Tcl_InterpDeleted(p->raw())) p->try_call({"destroy", "."});
          ip().try_call({"destroy", "."});
          return tk::Code::Ok;
        },
        "watchdog");
    ip().call({"after", watchdog_ms, tk::Obj::list({watchdog})});
  }
  bool all_steps_ran() const { return steps_ && steps_->all_ran(); }
  // The window manager's close on the main window, with the edits of the test
  // not worth a question.
  void close_main_window() {
    app->dirty = false;
    wm_close(ip());
  }

  tk::Interp& pv(size_t i) { return *previews.at(i); }
  std::string pcall(size_t i, std::initializer_list<tk::Obj> words) { return pv(i).call(words).str(); }
  void render_menu_entry() { tcl({app->menubar + ".project", "invoke", "Render View"}); }
  std::vector<std::vector<std::string>> message_boxes() {
    std::vector<std::vector<std::string>> out;
    for (auto& c : dialog_calls())
      if (c.at(0) == "tk_messageBox") out.push_back(c);
    return out;
  }

  // Opens n previews from the Project menu, one after the other, through the
  // first preview's loop (which serves the rest); each is looked at with
  // check(i, preview) while open and closed before the next. Only the open
  // preview is held, so that hundreds of them keep no memory.
  void previews_from_the_menu(int n, int bound_ms, const std::function<void(int, tk::Interp&)>& check) {
    std::shared_ptr<tk::Interp> latest;
    int made = 0;
    preview::set_ready_hook([&](tk::Interp& p) {
      latest = std::make_shared<tk::Interp>(p.raw());
      ++made;
    });
    std::vector<std::function<void()>> steps;
    steps.push_back([&] {
      steps_->next_inside();
      render_menu_entry();
    });
    for (int i = 1; i <= n; ++i) {
      steps.push_back([&, i] {
        ASSERT_EQ(made, i) << "Render View number " << i << " opened no preview";
        ASSERT_EQ(tk::main_window_count(), 2);
        check(i, *latest);
        wm_close(*latest);
        latest.reset();
      });
      steps.push_back([&, i] {
        ASSERT_EQ(tk::main_window_count(), 1);
        if (i == n) {
          close_main_window();
          return;
        }
        render_menu_entry();
      });
    }
    run_steps(std::move(steps), 0, bound_ms);
    app->run();
    EXPECT_TRUE(all_steps_ran()) << "steps run: " << steps_->done();
    EXPECT_EQ(made, n);
  }

  std::vector<std::shared_ptr<tk::Interp>> previews;
  std::unique_ptr<Steps> steps_;
};

TEST_F(RenderView, NewProjectOpensEmptyPreviewOfItsSizeAndTitle) {
  run_steps({
      [&] {
        ASSERT_EQ(previews.size(), 1u);
        EXPECT_EQ(pcall(0, {"wm", "title", "."}), "[Render View] Quorvane Project");
        pcall(0, {"update"});
        EXPECT_EQ(pcall(0, {"winfo", "width", "."}), "1200");
        EXPECT_EQ(pcall(0, {"winfo", "height", "."}), "800");
        EXPECT_EQ(pcall(0, {"winfo", "children", "."}), ".!frame");
        EXPECT_EQ(tk::main_window_count(), 2);
        wm_close(pv(0));
      },
      [&] {
        // The preview is gone; the command still runs and the main window works.
        EXPECT_FALSE(exists(pv(0), "."));
        EXPECT_EQ(tk::main_window_count(), 1);
        click_surface(57, 93);
        EXPECT_EQ(status_text(), "Selected: w0001 (Button) @ 50,80");
        close_main_window();
      },
  });
  app->render_view();
  EXPECT_TRUE(all_steps_ran());
  EXPECT_EQ(tk::main_window_count(), 0);
  EXPECT_TRUE(dialog_calls().empty());
}

TEST_F(RenderView, LightProjectGivesLightPreviewWhileTheProgramStaysDark) {
  app->project->theme = "light";
  run_steps({
      [&] {
        ASSERT_EQ(previews.size(), 1u);
        EXPECT_EQ(pcall(0, {".", "cget", "-background"}), "#f3f4f6");
        EXPECT_EQ(pcall(0, {".!frame", "cget", "-background"}), "#ffffff");
        EXPECT_EQ(pcall(0, {"ttk::style", "lookup", "TLabel", "-foreground"}), "#111827");
        EXPECT_EQ(tcl({".", "cget", "-background"}), "#0c0c0e");
        EXPECT_EQ(tcl({"ttk::style", "lookup", ".", "-background"}), "#0c0c0e");
        EXPECT_EQ(tcl({"ttk::style", "lookup", "TLabel", "-foreground"}), "#e6e6e6");
        wm_close(pv(0));
        close_main_window();
      },
  });
  app->render_view();
  EXPECT_TRUE(all_steps_ran());
}

TEST_F(RenderView, MainWindowStaysFullyUsableWhileAPreviewIsOpen) {
  std::string real_answer;
  run_steps({
      [&] {
        ASSERT_EQ(previews.size(), 1u);
        click_surface(57, 93);  // places w0001 at 50,80
        ASSERT_TRUE(app->editor->get_elem("w0001"));
        press(live("w0001"), 5, 5);
        motion(live("w0001"), 45, 25);
        release(live("w0001"), 45, 25);
        EXPECT_EQ(app->editor->get_elem("w0001")->x, 90);
        EXPECT_EQ(app->editor->get_elem("w0001")->y, 100);
        ip().set_var(app->inspector->vars.at("text"), "Hello");
        key(app->inspector->entry_path("text"), "Return");
        EXPECT_EQ(app->editor->get_elem("w0001")->props.find("text")->as_string(), "Hello");
        EXPECT_EQ(title(), "Quorvane v0.2.0-Basic  |  untitled.json *");
        answer({"/tmp/some.json", "yes"});
        EXPECT_EQ(app->_ask_open_file("Open", {{"JSON", "*.json"}}), "/tmp/some.json");
        EXPECT_EQ(app->_message_box("yesno", "question", "Q", "Sure?"), "yes");
        EXPECT_EQ(dialog_calls().size(), 2u);
      },
      [&] {
        // The real message box, whose nested vwait loop must serve the
        // preview's Python-bound commands as well.
        tcl_script("rename ::tk_messageBox {}; proc ::tk_messageBox {args} { ::tk::MessageBox {*}$args }");
        steps_->next_inside();
        real_answer = app->_message_box("ok", "info", "Real box", "Close the preview meanwhile");
      },
      [&] {
        EXPECT_EQ(tcl({"winfo", "viewable", ".__tk__messagebox"}), "1");
        EXPECT_TRUE(real_answer.empty());
        wm_close(pv(0));  // runs tkinter's WM_DELETE_WINDOW handler inside the box's loop
      },
      [&] {
        EXPECT_FALSE(exists(pv(0), "."));
        EXPECT_EQ(tcl({"winfo", "exists", ".__tk__messagebox"}), "1");
        tcl({"focus", "-force", ".__tk__messagebox.ok"});
        update();
        tcl({"event", "generate", ".__tk__messagebox.ok", "<KeyPress-Return>"});
      },
      [&] {
        EXPECT_EQ(real_answer, "ok");
        EXPECT_EQ(tcl({"winfo", "exists", ".__tk__messagebox"}), "0");
        close_main_window();
      },
  });
  app->render_view();
  EXPECT_TRUE(all_steps_ran());
}

TEST_F(RenderView, SecondRenderViewOpensASecondPreviewAndBothKeepWorking) {
  run_steps({
      [&] {
        ASSERT_EQ(previews.size(), 1u);
        // Edits after a Render View do not reach the open preview.
        app->project->title = "Zweite Größe \U0001F600";
        app->project->theme = "light";
        EXPECT_EQ(pcall(0, {"wm", "title", "."}), "[Render View] Quorvane Project");
        steps_->next_inside();
        render_menu_entry();  // nests one more loop: the steps below run inside it
      },
      [&] {
        ASSERT_EQ(previews.size(), 2u);
        EXPECT_EQ(tk::main_window_count(), 3);
        EXPECT_EQ(pcall(0, {"wm", "title", "."}), "[Render View] Quorvane Project");
        EXPECT_EQ(pcall(0, {".", "cget", "-background"}), "#0c0c0e");
        EXPECT_EQ(pcall(1, {"wm", "title", "."}), "[Render View] Zweite Größe \U0001F600");
        EXPECT_EQ(pcall(1, {".", "cget", "-background"}), "#f3f4f6");
        click_surface(157, 93);
        EXPECT_EQ(status_text(), "Selected: w0001 (Button) @ 150,80");
        wm_close(pv(0));  // the outer preview first
      },
      [&] {
        EXPECT_FALSE(exists(pv(0), "."));
        EXPECT_TRUE(exists(pv(1), "."));
        pcall(1, {"update"});
        EXPECT_EQ(pcall(1, {"winfo", "viewable", "."}), "1");
        wm_close(pv(1));
      },
      [&] {
        EXPECT_EQ(tk::main_window_count(), 1);
        key(app->editor->surface, "Delete");
        EXPECT_EQ(app->project->elements.size(), 0u);
        close_main_window();
      },
  });
  app->render_view();
  EXPECT_TRUE(all_steps_ran());
  EXPECT_EQ(tk::main_window_count(), 0);
}

TEST_F(RenderView, ScriptFailingAfterItsWindowWasMadeLeavesEveryWindowUsable) {
  app->project->title = title_of_this_process();  // the script's own title stays on the half-built window
  // The export refuses a size below 1; a script that still holds one fails on
  // its geometry after the window exists.
  const std::string script = export_python(*app->project, "PreviewApp");
  const std::string geometry = "self.geometry('1200x800')";
  ASSERT_NE(script.find(geometry), std::string::npos);
  const std::string failing = std::string(script).replace(script.find(geometry), geometry.size(), "self.geometry('-5x800')");
  Window half_built = 0;
  run_steps({
      [&] {
        auto boxes = message_boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(option(boxes[0], "-title"), "Render Error");
        EXPECT_EQ(option(boxes[0], "-message"), "bad geometry specifier \"-5x800\"");
        EXPECT_EQ(option(boxes[0], "-icon"), "error");
        EXPECT_EQ(option(boxes[0], "-type"), "ok");
        EXPECT_TRUE(previews.empty());  // it never became a preview
        EXPECT_EQ(tk::main_window_count(), 2);
        EXPECT_FALSE(app->dirty);
        update();
        half_built = toplevel_titled(display_of(ip()), title_of_this_process());
        ASSERT_NE(half_built, 0u);
        click_surface(57, 93);
        EXPECT_EQ(app->project->elements.size(), 1u);
        send_delete_window(display_of(ip()), half_built);
      },
      [&] {
        EXPECT_EQ(tk::main_window_count(), 1);
        EXPECT_EQ(toplevel_titled(display_of(ip()), title_of_this_process()), 0u);
        app->project->canvas_w = 640;
        steps_->next_inside();
        render_menu_entry();  // a working preview after the failed one
      },
      [&] {
        ASSERT_EQ(previews.size(), 1u);
        pcall(0, {"update"});
        EXPECT_EQ(pcall(0, {"winfo", "width", "."}), "640");
        wm_close(pv(0));
        close_main_window();
      },
  });
  // As render_view runs the script it generates.
  preview::render(failing, "PreviewApp", app->project->title,
                  [this](const std::string& t, const std::string& m) { app->_show_error(t, m); });
  EXPECT_TRUE(all_steps_ran());
  EXPECT_EQ(tk::main_window_count(), 0);
}

// A size below 1, which a project file can bring, is refused before any
// script runs: one "Render Error" box with the size and where to set it, no
// window, and the program goes on.
TEST_F(RenderView, SizeBelowOneIsRefusedBeforeAnyWindowIsMade) {
  app->project->canvas_w = -5;
  app->project->canvas_h = 0;
  app->project->title = title_of_this_process();
  std::string reason;
  try {
    export_python(*app->project, "PreviewApp");
  } catch (const std::runtime_error& e) {
    reason = e.what();
  }
  EXPECT_NE(reason.find("-5 x 0"), std::string::npos) << reason;
  EXPECT_NE(reason.find("Project > Properties"), std::string::npos) << reason;
  run_steps({});  // only the watchdog, should a loop be entered
  render_menu_entry();
  auto boxes = message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(option(boxes[0], "-title"), "Render Error");
  EXPECT_EQ(option(boxes[0], "-message"), reason);
  EXPECT_TRUE(previews.empty());
  EXPECT_EQ(tk::main_window_count(), 1);
  update();
  EXPECT_EQ(toplevel_titled(display_of(ip()), title_of_this_process()), 0u);
  click_surface(57, 93);
  EXPECT_EQ(app->project->elements.size(), 1u);
  EXPECT_EQ(app->project->canvas_w, -5);
  tcl_script("foreach id [after info] { after cancel $id }");
}

// Radio and check buttons of the preview behave as in the exported script:
// all clear at first, one radio button chosen at a time, check buttons on
// their own.
TEST_F(RenderView, PreviewRadioButtonsFormOneGroupAndCheckButtonsStartClear) {
  const char* radios[] = {"Light", "Dark", "System"};
  for (int i = 0; i < 3; ++i) {
    auto e = std::make_shared<GUIElement>("w000" + std::to_string(i + 1), "Radiobutton");
    e->props.set("text", radios[i]);
    e->y = 10 + 40 * i;
    app->project->elements.push_back(e);
  }
  for (const char* c : {"Autosave", "Spelling"}) {
    auto e = std::make_shared<GUIElement>(std::string("w") + c, "Checkbutton");
    e->props.set("text", c);
    e->x = 200;
    e->y = c[0] == 'A' ? 10 : 50;
    app->project->elements.push_back(e);
  }
  std::vector<std::string> seen;
  run_steps({
      [&] {
        ASSERT_EQ(previews.size(), 1u);
        pcall(0, {"update"});
        std::vector<std::string> widgets;
        for (auto& w : pv(0).call({"winfo", "children", ".!frame"}).elements(pv(0).raw())) widgets.push_back(w.str());
        ASSERT_EQ(widgets.size(), 5u);
        auto chosen = [&] {
          std::string out;
          for (const auto& w : widgets) {
            EXPECT_EQ(pcall(0, {w, "instate", "alternate"}), "0") << w;
            if (pcall(0, {w, "instate", "selected"}) == "1") out += pcall(0, {w, "cget", "-text"}) + " ";
          }
          return out;
        };
        seen.push_back(chosen());
        for (size_t i : {0, 1, 1, 3, 2, 4, 3}) {
          for (const char* event : {"<Enter>", "<ButtonPress-1>", "<ButtonRelease-1>", "<Leave>"})
            pcall(0, {"event", "generate", widgets[i], event, "-x", 5, "-y", 5});
          pcall(0, {"update"});
          seen.push_back(chosen());
        }
        wm_close(pv(0));
        close_main_window();
      },
  });
  app->render_view();
  EXPECT_TRUE(all_steps_ran());
  EXPECT_EQ(seen, (std::vector<std::string>{"", "Light ", "Dark ", "Dark ", "Dark Autosave ", "System Autosave ",
                                            "System Autosave Spelling ", "System Spelling "}));
}

// The desktop can tell which process and machine a preview window belongs
// to, and so offer to end a preview that stops answering.
TEST_F(RenderView, PreviewWindowTellsItsProcessAndMachine) {
  run_steps({
      [&] {
        ASSERT_EQ(previews.size(), 1u);
        pcall(0, {"update"});
        const WindowProcess p = window_process(pv(0), ".");
        EXPECT_EQ(p.pid, static_cast<long>(getpid()));
        EXPECT_EQ(p.machine, host_name());
        wm_close(pv(0));
        close_main_window();
      },
  });
  app->render_view();
  EXPECT_TRUE(all_steps_ran());
}

TEST_F(RenderView, SizeTheXServerRefusesEndsNothing) {
  // Tk takes 65536; X cannot (the size field is 16 bits: it arrives as 0).
  app->project->canvas_w = 65536;
  app->project->canvas_h = 65536;
  run_steps({
      [&] {
        ASSERT_EQ(previews.size(), 1u);
        pcall(0, {"update"});
        EXPECT_TRUE(message_boxes().empty());
        wm_close(pv(0));
      },
      [&] {
        EXPECT_EQ(tk::main_window_count(), 1);
        click_surface(57, 93);
        EXPECT_EQ(app->project->elements.size(), 1u);
        close_main_window();
      },
  });
  app->render_view();
  EXPECT_TRUE(all_steps_ran());
}

TEST_F(RenderView, PreviewButtonsCheckButtonsAndEntriesRespond) {
  std::vector<std::string> errors;
  auto record = [&](const std::string& t, const std::string& m) { errors.push_back(t + ": " + m); };
  run_steps({
      [&] {
        ASSERT_EQ(previews.size(), 1u);
        pcall(0, {"update"});
        for (int i = 0; i < 2; ++i) {
          pcall(0, {"event", "generate", ".root.save", "<ButtonPress-1>", "-x", 5, "-y", 5});
          pcall(0, {"event", "generate", ".root.save", "<ButtonRelease-1>", "-x", 5, "-y", 5});
        }
        EXPECT_EQ(pcall(0, {"set", "::clicks"}), "2");
        pcall(0, {"event", "generate", ".root.check", "<ButtonPress-1>", "-x", 5, "-y", 5});
        pcall(0, {"event", "generate", ".root.check", "<ButtonRelease-1>", "-x", 5, "-y", 5});
        EXPECT_EQ(pcall(0, {".root.check", "instate", "selected"}), "1");
        pcall(0, {"focus", "-force", ".root.entry"});
        for (const char* k : {"h", "i"}) pcall(0, {"event", "generate", ".root.entry", "<KeyPress>", "-keysym", k});
        EXPECT_EQ(pcall(0, {".root.entry", "get"}), "hi");
        // A handler that raises: tkinter reports it and everything goes on.
        pcall(0, {".root.boom", "invoke"});
      },
      [&] {
        pcall(0, {".root.leave", "invoke"});
      },
      [&] {
        // SystemExit from a Python timer ended tkinter's mainloop; the runner
        // started it again and no window went.
        EXPECT_EQ(pcall(0, {"set", "::left"}), "1");
        EXPECT_EQ(tk::main_window_count(), 2);
        pcall(0, {".root.save", "invoke"});
        EXPECT_EQ(pcall(0, {"set", "::clicks"}), "3");
        click_surface(57, 93);
        EXPECT_EQ(app->project->elements.size(), 1u);
        wm_close(pv(0));
        close_main_window();
      },
  });
  preview::render(WIDGETS_SCRIPT, "PreviewApp", "Widgets", record);
  EXPECT_TRUE(all_steps_ran());
  EXPECT_TRUE(errors.empty()) << errors.at(0);
}

// Render View after Render View, each preview closed before the next: all
// open, the event loops do not nest deeper with each one (the later ones run
// inside the first's), and a closed preview gives back its Python objects
// and its Tcl interpreter, so the memory stays level.
TEST_F(RenderView, AThousandPreviewsInARowAllOpenAndKeepNoMemory) {
  for (int i = 0; i < 14; ++i) {
    pick(std::string(WIDGET_KINDS[i % std::size(WIDGET_KINDS)].type));
    click_surface(20 + (i % 4) * 200, 20 + (i / 4) * 100);
  }
  ASSERT_EQ(app->project->elements.size(), 14u);
  // Only the newest preview is held here: the fixture's list would keep
  // every interpreter's record alive.
  std::shared_ptr<tk::Interp> latest;
  int made = 0;
  preview::set_ready_hook([&](tk::Interp& p) {
    latest = std::make_shared<tk::Interp>(p.raw());
    ++made;
  });
  auto resident_bytes = [] {
    malloc_trim(0);  // what the allocator keeps for reuse is not held by anyone
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
  };
  const int N = 1000;
  long after_tenth = 0, after_last = 0;
  std::vector<std::function<void()>> steps;
  for (int i = 1; i <= N; ++i) {
    steps.push_back([&, i] {
      ASSERT_EQ(made, i);
      ASSERT_EQ(tk::main_window_count(), 2);
      EXPECT_EQ(latest->call({"wm", "title", "."}).str(), "[Render View] Quorvane Project");
      wm_close(*latest);
      latest.reset();
    });
    steps.push_back([&, i] {
      // The close request has been handled, and the idle release with it.
      ASSERT_EQ(tk::main_window_count(), 1);
      if (i == 10) after_tenth = resident_bytes();
      if (i == N) {
        after_last = resident_bytes();
        close_main_window();
        return;
      }
      render_menu_entry();  // returns at once: the running loop serves the new preview
    });
  }
  // The watchdog only ends a hang: a thousand previews took up to 6 minutes
  // on a loaded machine, under Python 3.11 and 3.13 alike.
  run_steps(std::move(steps), 0, 400000);
  app->render_view();
  EXPECT_TRUE(all_steps_ran());
  EXPECT_EQ(made, N);
  EXPECT_TRUE(dialog_calls().empty());
  std::printf("resident after preview 10: %.1f MB, after preview %d: %.1f MB\n", after_tenth / 1048576.0, N,
              after_last / 1048576.0);
#if !defined(__SANITIZE_ADDRESS__)  // its quarantine keeps freed memory (256 MB) from reuse
  EXPECT_LT(after_last - after_tenth, 6l << 20);
#endif
}

// Processes that keep both cores busy for a test, each ending itself after
// `seconds` at the latest (SIGALRM), and ended with the object by their
// process ids.
class BusyCores {
 public:
  explicit BusyCores(unsigned seconds, int count = 2) {
    for (int i = 0; i < count; ++i) {
      pid_t pid = fork();
      if (pid == 0) {
        alarm(seconds);
        volatile unsigned long n = 0;
        for (;;) n = n + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~BusyCores() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;
  size_t count() const { return pids_.size(); }

 private:
  std::vector<pid_t> pids_;
};

// Render View from the Project menu, three hundred times in a row while
// other processes keep both cores busy: every invocation opens its preview
// at once (its interpreter is there when the command returns) and the
// window shows; each is closed before the next.
TEST_F(RenderView, ThreeHundredPreviewsFromTheMenuAllOpenOnABusyMachine) {
  pick("Button");
  click_surface(57, 93);
  BusyCores busy(240);
  ASSERT_EQ(busy.count(), 2u);
  int shown = 0;
  previews_from_the_menu(300, 240000, [&](int, tk::Interp& preview) {
    // Shown: Tk maps a new window from the loop's idle time.
    preview.call({"update"});
    if (preview.call({"winfo", "ismapped", "."}).str() == "1") ++shown;
  });
  EXPECT_EQ(shown, 300);
  EXPECT_TRUE(dialog_calls().empty());
}

// Another Tk application on the test's display that lists the display's
// applications over and over (tk_app_lister), as a tool that finds windows
// by their application names does. A child of the test: it ends when its
// standard input closes (with the object), or by itself after its bound;
// should it still run, the object ends it by its process id.
class AppLister {
 public:
  explicit AppLister(int bound_seconds) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    std::string bound = std::to_string(bound_seconds);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      char* argv[] = {const_cast<char*>(QV_TK_APP_LISTER), bound.data(), nullptr};
      execv(QV_TK_APP_LISTER, argv);
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
    if (pid_ < 0) return;
    // It says "listing" once its first listing is done.
    std::string line;
    char c = 0;
    struct pollfd pfd = {from_, POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&pfd, 1, 30000) == 1 && read(from_, &c, 1) == 1) line += c;
    listing_ = line == "listing\n";
  }
  ~AppLister() {
    if (to_ >= 0) close(to_);  // its cue to end
    if (from_ >= 0) close(from_);
    if (pid_ <= 0) return;
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      usleep(50000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  AppLister(const AppLister&) = delete;
  AppLister& operator=(const AppLister&) = delete;
  bool listing() const { return listing_; }

 private:
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  bool listing_ = false;
};

// Previews opened from the menu while another application lists the
// display's Tk applications without pause: each preview's application name
// is in the display's list while it is open, where tools outside the
// program find it (`winfo interps`) and reach it (`send`).
TEST_F(RenderView, EveryPreviewStaysListedWhileAnotherApplicationListsTheDisplay) {
  AppLister lister(180);
  ASSERT_TRUE(lister.listing()) << "the other application did not start listing";
  const int N = 40;
  std::vector<std::string> unlisted;
  previews_from_the_menu(N, 150000, [&](int i, tk::Interp& preview) {
    const std::string name = preview.call({"tk", "appname"}).str();
    bool listed = false;
    for (const auto& n : ip().call({"winfo", "interps"}).elements()) listed |= n.str() == name;
    if (!listed) unlisted.push_back(std::to_string(i) + " (" + name + ")");
  });
  std::string missing;
  for (const auto& u : unlisted) missing += " " + u;
  EXPECT_TRUE(unlisted.empty()) << unlisted.size() << " of " << N << " previews not listed:" << missing;
}

// A Render View that fails inside a nested loop (a dialog's tkwait) while a
// preview is open: its error box runs one more nested loop, and after the
// command returns the outer loop goes on. The preview's Python callbacks
// must work in both loops: the command's Python calls must neither hold the
// GIL while a loop runs nor leave tkinter's thread state empty.
TEST_F(RenderView, PreviewCallbacksWorkAroundAFailedRenderInsideANestedLoop) {
  const char* failing =
      "import tkinter\nt = tkinter.Tcl()\nt.eval('set x 1')\nraise RuntimeError('failed after a Tcl call')\n";
  std::string failure;
  run_steps({
      [&] {
        ASSERT_EQ(previews.size(), 1u);
        tcl_script("rename ::tk_messageBox {}; proc ::tk_messageBox {args} { ::tk::MessageBox {*}$args }");
        steps_->next_inside();
        preview::modal([&] {
          ip().call({"vwait", "::outer_done"});
          return std::string();
        });
      },
      [&] {
        steps_->next_inside();
        preview::render(failing, "PreviewApp", "T", [&](const std::string& t, const std::string& m) {
          failure = m;
          app->_show_error(t, m);
        });
      },
      [&] {
        EXPECT_EQ(failure, "failed after a Tcl call");
        EXPECT_EQ(tcl({"winfo", "viewable", ".__tk__messagebox"}), "1");
        pcall(0, {".root.save", "invoke"});  // inside the error box's loop
        EXPECT_EQ(pcall(0, {"set", "::clicks"}), "1");
        tcl({"focus", "-force", ".__tk__messagebox.ok"});
        update();
        tcl({"event", "generate", ".__tk__messagebox.ok", "<KeyPress-Return>"});
      },
      [&] {
        EXPECT_EQ(tcl({"winfo", "exists", ".__tk__messagebox"}), "0");
        pcall(0, {".root.save", "invoke"});  // back in the dialog's loop
        EXPECT_EQ(pcall(0, {"set", "::clicks"}), "2");
        wm_close(pv(0));
      },
      [&] {
        EXPECT_FALSE(exists(pv(0), "."));
        tcl({"set", "::outer_done", 1});
      },
      [&] { close_main_window(); },
  });
  preview::render(WIDGETS_SCRIPT, "PreviewApp", "Widgets",
                  [](const std::string&, const std::string& m) { ADD_FAILURE() << m; });
  EXPECT_TRUE(all_steps_ran());
}

// Failures before any window exists end the command at once with the
// interpreter's own text. No main window is needed for them.
TEST(RenderFailures, EachFailureIsARenderErrorWithItsOwnText) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  using namespace std::string_literals;
  struct Case {
    std::string script;
    std::string message;
  };
  const Case cases[] = {
      {"class PreviewApp(:\n    pass\n", "invalid syntax (<Render View>, line 1)"},
      {"import tkinter as tk\nclass Other(tk.Tk):\n    pass\n", "Preview class not found."},
      {"import tkinter as tk\nclass PreviewApp(tk.Tk):\n    def __init__(self):\n        raise ValueError('nope')\n",
       "nope"},
      {"import no_such_module_here\n", "No module named 'no_such_module_here'"},
      {"class PreviewApp:\n    pass\nraise KeyError()\n", "KeyError"},
      {"x = 1\0\n"s, "source code string cannot contain null bytes"},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> shown;
    preview::render(c.script, "PreviewApp", "T",
                    [&](const std::string& t, const std::string& m) { shown.emplace_back(t, m); });
    ASSERT_EQ(shown.size(), 1u) << c.script;
    EXPECT_EQ(shown[0].first, "Render Error");
    EXPECT_EQ(shown[0].second, c.message) << c.script;
  }
  EXPECT_EQ(tk::main_window_count(), 0);
}

TEST(RenderFailures, ModuleNameIsNotMainAndNamespaceStartsEmpty) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  std::string names;
  preview::set_ready_hook([&](tk::Interp& p) {
    names = p.call({"set", "::names"}).str();
    preview::modal([&] {
      p.call({"destroy", "."});
      return std::string();
    });
  });
  std::vector<std::string> errors;
  preview::render(R"(
import tkinter as tk
class PreviewApp(tk.Tk):
    def __init__(self):
        super().__init__()
        self.setvar('names', ' '.join(sorted(k for k in globals() if k != 'PreviewApp')) + ' ' + __name__)
if __name__ == '__main__':
    raise SystemExit('ran as main')
)",
                  "PreviewApp", "T", [&](const std::string& t, const std::string& m) { errors.push_back(t + m); });
  preview::set_ready_hook(nullptr);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(names, "__builtins__ tk builtins");
}

// The whole program: closing the main window while a preview is open, and
// closing the preview first, keep the program going until the last window
// closes; then the event loop ends and the program exits with status 0.

TEST(RenderViewProgram, ClosingTheMainWindowFirstKeepsThePreviewUntilItCloses) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  auto [status, out] = run_program([](QuorvaneApp& app, Steps& steps, FILE* out) -> std::vector<std::function<void()>> {
    Display* d = display_of(app.interp());
    tk::Interp& ip = app.interp();
    return {
        [&] {
          steps.next_inside();
          ip.call({app.menubar + ".project", "invoke", "Render View"});
        },
        [&, d, out] {
          std::fprintf(out, "preview %s\n", preview_window(ip, d) ? "open" : "missing");
          wm_close(ip);  // File, Quit's path: no question, the window goes
        },
        [&, d, out] {
          std::fprintf(out, "main %s, windows %d\n", app.alive() ? "alive" : "gone", tk::main_window_count());
          Window w = preview_window(ip, d);
          std::fprintf(out, "preview %s\n", w ? "open" : "missing");
          if (w) send_delete_window(d, w);
        },
    };
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out,
            "preview open\n"
            "main gone, windows 1\n"
            "preview open\n"
            "loop ended after 3 steps, windows 0\n");
}

TEST(RenderViewProgram, ClosingThePreviewFirstKeepsTheProgramWorking) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  auto [status, out] = run_program([](QuorvaneApp& app, Steps& steps, FILE* out) -> std::vector<std::function<void()>> {
    Display* d = display_of(app.interp());
    tk::Interp& ip = app.interp();
    return {
        [&] {
          steps.next_inside();
          ip.call({app.menubar + ".project", "invoke", "Render View"});
        },
        [&, d] { send_delete_window(d, preview_window(ip, d)); },
        [&, d, out] {
          Window w = preview_window(ip, d);
          std::fprintf(out, "preview %s, windows %d\n", w ? "open" : "gone", tk::main_window_count());
          app.editor->add_element_at(57, 93);
          std::fprintf(out, "elements %zu\n", app.project->elements.size());
          app.dirty = false;  // the unsaved-changes question has tests of its own
          wm_close(ip);
        },
    };
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out,
            "preview gone, windows 1\n"
            "elements 1\n"
            "loop ended after 3 steps, windows 0\n");
}

// A Render View that fails before making a window returns to the program's
// own loop, which from then on dispatches every event inside a tkinter call;
// a later preview, nested in that loop, works as usual.
TEST(RenderViewProgram, LoopAfterAFailedRenderServesALaterPreview) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  auto [status, out] = run_program([](QuorvaneApp& app, Steps& steps, FILE* out) -> std::vector<std::function<void()>> {
    Display* d = display_of(app.interp());
    tk::Interp& ip = app.interp();
    return {
        [&, out] {
          preview::render("raise ValueError('early')", "PreviewApp", "T",
                          [out](const std::string& t, const std::string& m) {
                            std::fprintf(out, "%s: %s\n", t.c_str(), m.c_str());
                          });
          std::fprintf(out, "python %s, windows %d\n", preview::python_started() ? "up" : "down",
                       tk::main_window_count());
        },
        [&] {
          steps.next_inside();
          ip.call({app.menubar + ".project", "invoke", "Render View"});
        },
        [&, d, out] {
          Window w = preview_window(ip, d);
          std::fprintf(out, "preview %s\n", w ? "open" : "missing");
          if (w) send_delete_window(d, w);
        },
        [&] { wm_close(ip); },
    };
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out,
            "Render Error: early\n"
            "python up, windows 1\n"
            "preview open\n"
            "loop ended after 4 steps, windows 0\n");
}
