#include "core/project/widget_kinds.h"
#include "gui_fixture.h"
#include "test_palettes.h"
#include "ui/editor_surface.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

using namespace quorvane;
using quorvane::testing::GuiTest;

using EditorSurfaceGui = GuiTest;

TEST_F(EditorSurfaceGui, PlacingSnapsToTheGridWithDefaultsByType) {
  struct Case { const char* type; int cx, cy; int x, y, w, h; const char* text; };
  const Case cases[] = {
      {"Label", 57, 93, 50, 80, 120, 32, "Label"},
      {"Button", 25, 25, 20, 20, 120, 32, "Button"},
      {"Button", 35, 35, 20, 20, 120, 32, "Button"},
      {"Text", 45, 45, 40, 40, 140, 80, "Text..."},
      {"Entry", 3, 4, 0, 0, 140, 32, ""},
      {"Checkbutton", 16, 25, 10, 20, 120, 32, "Check"},
      {"Radiobutton", 300, 300, 290, 290, 120, 32, "Radio"},
  };
  for (const auto& c : cases) {
    pick(c.type);
    click_surface(c.cx, c.cy);
    ElementPtr e = app->project->elements.back();
    SCOPED_TRACE(c.type + std::string(" at ") + std::to_string(c.cx));
    EXPECT_EQ(e->type, c.type);
    EXPECT_EQ(e->x, c.x);
    EXPECT_EQ(e->y, c.y);
    EXPECT_EQ(e->w, c.w);
    EXPECT_EQ(e->h, c.h);
    EXPECT_EQ(place_info(e->id, "-x"), std::to_string(c.x));
    EXPECT_EQ(place_info(e->id, "-width"), std::to_string(c.w));
    const JsonValue* text = e->props.find("text");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->as_string(), c.text);
    EXPECT_EQ(app->editor->selected_id, e->id);
  }
  // The live text shows its text; the live entry stays empty.
  auto& els = app->project->elements;
  EXPECT_EQ(tcl({live(els[3]->id), "get", "1.0", "end-1c"}), "Text...");
  EXPECT_EQ(tcl({live(els[4]->id), "get"}), "");
  EXPECT_EQ(tcl({"winfo", "class", live(els[0]->id)}), "TLabel");
  EXPECT_EQ(tcl({"winfo", "class", live(els[3]->id)}), "Text");
  // Ids are drawn in order.
  EXPECT_EQ(els[0]->id, "w0001");
  EXPECT_EQ(els[6]->id, "w0007");
  // A Button gets text and command.
  EXPECT_EQ(els[1]->props.members()[1].first, "command");
}

TEST_F(EditorSurfaceGui, FrameHasNoPropsAndThemePanelAndPressesOnLiveWidgetsNeverPlace) {
  pick("Frame");
  click_surface(100, 100);
  ASSERT_EQ(app->project->elements.size(), 1u);
  ElementPtr f = app->project->elements[0];
  EXPECT_TRUE(f->props.empty());
  EXPECT_EQ(tcl({live(f->id), "cget", "-background"}), app->t.panel);
  press(live(f->id), 5, 5);
  release(live(f->id), 5, 5);
  EXPECT_EQ(app->project->elements.size(), 1u);
}

TEST_F(EditorSurfaceGui, SelectionRingOnlyOnClassicKinds) {
  pick("Text");
  click_surface(20, 20);
  std::string text_id = app->editor->selected_id.value();
  pick("Button");
  click_surface(300, 300);
  std::string button_id = app->editor->selected_id.value();
  EXPECT_EQ(tcl({live(text_id), "cget", "-highlightthickness"}), "0");
  press(live(text_id), 3, 3);
  release(live(text_id), 3, 3);
  EXPECT_EQ(tcl({live(text_id), "cget", "-highlightthickness"}), "2");
  EXPECT_EQ(tcl({live(text_id), "cget", "-highlightbackground"}), app->t.select);
  press(live(button_id), 3, 3);
  release(live(button_id), 3, 3);
  EXPECT_EQ(tcl({live(text_id), "cget", "-highlightthickness"}), "0");
  app->editor->rebuild_from_project();
  update();
  for (auto& [id, lw] : app->editor->widget_map)
    if (lw.classic && !lw.edge_ring) EXPECT_EQ(tcl({lw.path, "cget", "-highlightthickness"}), "0");
}

TEST_F(EditorSurfaceGui, DraggingFollowsThePointerOnTheGrid) {
  pick("Label");
  click_surface(60, 90);  // places at 50, 80
  ElementPtr e = app->project->elements[0];
  std::string w = live(e->id);
  int dirty_before = 0;
  press(w, 30, 10);
  EXPECT_EQ(status_text(), "Selected: w0001 (Label) @ 50,80");
  app->dirty = false;
  motion(w, 34, 10);  // 54 -> 50
  EXPECT_EQ(e->x, 50);
  EXPECT_TRUE(app->dirty) << dirty_before;  // still reported modified
  motion(w, 36, 10);  // 56 -> 60
  EXPECT_EQ(e->x, 60);
  EXPECT_EQ(place_info(e->id, "-x"), "60");
  // The widget now stands at 60; the pointer at 30 + 15 from the original press point.
  motion(w, 35, 10);  // 60 + 5 = 65 -> 60 (even quotient)
  EXPECT_EQ(e->x, 60);
  motion(w, -500, 10);  // far to the left: stops at 0
  EXPECT_EQ(e->x, 0);
  release(w, 0, 0);
  EXPECT_FALSE(app->editor->_dragging_id.has_value());
  // The inspector and the status line show where the drag ended, in the
  // form of a selection.
  EXPECT_EQ(status_text(), "Selected: w0001 (Label) @ 0,80");
  EXPECT_EQ(tcl({"set", app->inspector->vars["x"]}), "0");
  // A press and release without motion is no drag: the status line stays.
  app->_set_status("before");
  press(w, 30, 10);
  app->_set_status("before");
  release(w, 30, 10);
  EXPECT_EQ(status_text(), "before");
  // Motion without a press does nothing.
  motion(w, 200, 200);
  EXPECT_EQ(e->x, 0);
}

// With a position field focused, a drag and then a click into another field
// commits the field's text: it must be the dragged position, never the one
// the press showed.
TEST_F(EditorSurfaceGui, LeavingAFieldAfterADragKeepsTheDraggedPosition) {
  click_surface(60, 90);  // a button at 50, 80
  ElementPtr e = app->project->elements[0];
  const std::string w = live(e->id);
  for (const char* key : {"x", "y"}) {
    SCOPED_TRACE(key);
    const std::string field = app->inspector->entry_path(key);
    tcl({"focus", "-force", field});
    update();
    const int x0 = e->x, y0 = e->y;
    press(w, 30, 10);
    motion(w, 30 + 40, 10 + 60);
    release(w, 30 + 40, 10 + 60);
    ASSERT_EQ(e->x, x0 + 40);
    ASSERT_EQ(e->y, y0 + 60);
    EXPECT_EQ(tcl({"set", app->inspector->vars.at(key)}), std::to_string(key[0] == 'x' ? e->x : e->y));
    tcl({"focus", "-force", app->inspector->entry_path("name")});  // the field is left: it commits
    update();
    EXPECT_EQ(e->x, x0 + 40);
    EXPECT_EQ(e->y, y0 + 60);
    EXPECT_EQ(place_info(e->id, "-x"), std::to_string(x0 + 40));
    EXPECT_EQ(place_info(e->id, "-y"), std::to_string(y0 + 60));
  }
  // A press and release without a move shows nothing anew: a field's
  // uncommitted text stays.
  const std::string field = app->inspector->entry_path("y");
  tcl({"focus", "-force", field});
  update();
  press(w, 5, 5);
  tcl({field, "delete", 0, "end"});
  tcl({field, "insert", 0, "300"});
  release(w, 5, 5);
  EXPECT_EQ(tcl({field, "get"}), "300");
}

TEST_F(EditorSurfaceGui, DeleteKeyRemovesTheSelectedElementFromAnyWidget) {
  click_surface(20, 20);
  click_surface(200, 200);
  ASSERT_EQ(app->project->elements.size(), 2u);
  std::string second = app->project->elements[1]->id;
  std::string path = live(second);
  // Delete pressed in an inspector field: deletes the field's character too.
  std::string name_entry = app->inspector->entry_path("name");
  tcl({name_entry, "insert", 0, "ab"});
  tcl({name_entry, "icursor", 0});
  key(name_entry, "Delete");
  EXPECT_EQ(app->project->elements.size(), 1u);
  EXPECT_EQ(tcl({"winfo", "exists", path}), "0");
  EXPECT_FALSE(app->editor->selected_id.has_value());
  EXPECT_EQ(status_text(), "No selection");
  EXPECT_EQ(tcl({app->inspector->info, "cget", "-text"}), "Select a widget to edit properties.");
  // Nothing selected: Delete does nothing.
  app->dirty = false;
  key(".", "Delete");
  EXPECT_EQ(app->project->elements.size(), 1u);
  EXPECT_FALSE(app->dirty);
}

TEST_F(EditorSurfaceGui, DeleteRemovesEveryElementCarryingTheIdAndKeepsTheOrder) {
  Project p;
  for (const char* id : {"a", "dup", "b", "dup", "c"}) p.elements.push_back(std::make_shared<GUIElement>(id, "Label"));
  *app->project = p;
  app->editor->rebuild_from_project();
  app->editor->select(std::string("dup"));
  app->editor->_delete_selected();
  std::vector<std::string> left;
  for (const auto& e : app->project->elements) left.push_back(e->id);
  EXPECT_EQ(left, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(app->editor->get_elem("dup"), nullptr);
  // With unique ids again, the next delete takes exactly the selected one.
  app->editor->select(std::string("b"));
  app->editor->_delete_selected();
  left.clear();
  for (const auto& e : app->project->elements) left.push_back(e->id);
  EXPECT_EQ(left, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(app->editor->get_elem("c"), app->project->elements[1]);
}

TEST_F(EditorSurfaceGui, PressesStopBeforeTheClassBehaviourOfEveryKind) {
  show();
  // In columns of six, one grid step apart; a Text's height below the next.
  for (size_t n = 0; n < WIDGET_KINDS.size(); ++n) {
    pick(std::string(WIDGET_KINDS[n].type));
    click_surface(20 + 200 * static_cast<int>(n / 6), 20 + 100 * static_cast<int>(n % 6));
  }
  update();
  std::string field = app->inspector->entry_path("name");
  tcl({"focus", "-force", field});
  update();
  for (const auto& e : app->project->elements) {
    SCOPED_TRACE(e->type);
    std::string w = live(e->id);
    press(w, 5, 5);
    release(w, 5, 5);
    EXPECT_EQ(app->editor->selected_id, e->id);
    const WidgetKind& kind = widget_kind(e->type);
    // The themed kinds show neither a press nor a toggle.
    if (!kind.classic) {
      EXPECT_EQ(tcl({w, "instate", "selected"}), "0");
      EXPECT_EQ(tcl({w, "instate", "pressed"}), "0");
    }
    EXPECT_EQ(tcl({"focus"}), field);
    // Live widgets never take typed text, so Tk makes no input context for
    // them even after they have had events.
    EXPECT_FALSE(ip().has_input_context(w));
    // Two live radio buttons do not share a variable: pressing one never
    // selects another.
    if (kind.tk_own_variable) EXPECT_NE(tcl({w, "cget", "-variable"}), "::selectedButton");
  }
}

TEST_F(EditorSurfaceGui, EditsThroughUpdateElement) {
  pick("Text");
  click_surface(20, 20);
  ElementPtr e = app->project->elements[0];
  auto& ed = *app->editor;
  ed.update_element(e->id, "x", "-15");
  EXPECT_EQ(e->x, -15);
  EXPECT_EQ(place_info(e->id, "-x"), "-15");
  app->dirty = false;
  ed.update_element(e->id, "w", "12.5");
  ed.update_element(e->id, "w", "abc");
  ed.update_element(e->id, "w", "99999999999");
  EXPECT_EQ(e->w, 140);
  EXPECT_FALSE(app->dirty);
  ed.update_element(e->id, "bg", "red");
  EXPECT_EQ(tcl({live(e->id), "cget", "-background"}), "red");
  ed.update_element(e->id, "bg", "");
  EXPECT_FALSE(e->props.contains("bg"));
  EXPECT_EQ(tcl({live(e->id), "cget", "-background"}), "red");  // nothing is restored
  ed.update_element(e->id, "text", "");
  EXPECT_EQ(tcl({live(e->id), "get", "1.0", "end-1c"}), "");
  ed.update_element(e->id, "tags", " ui , main,, footer ,");
  EXPECT_EQ(e->tags, (std::vector<std::string>{"ui", "main", "footer"}));
  ed.update_element(e->id, "command", "");
  EXPECT_EQ(e->props.find("command")->as_string(), "");
  EXPECT_TRUE(app->dirty);
  app->dirty = false;
  ed.update_element(e->id, "bogus", "1");
  ed.update_element("nope", "x", "1");
  EXPECT_FALSE(app->dirty);
  // Refused colours and fonts are ignored silently; the value is kept.
  ed.update_element(e->id, "fg", "not-a-colour");
  ed.update_element(e->id, "font", "{unbalanced");
  EXPECT_EQ(e->props.find("fg")->as_string(), "not-a-colour");
  EXPECT_EQ(e->props.find("font")->as_string(), "{unbalanced");
}

namespace {

// What a live widget looks like: the value of each of its options (of a
// variable, the value it holds, not its name), and its contents where it has
// any (an entry's text, a text widget's body).
std::string live_look(QuorvaneApp& app, const std::string& w) {
  return app.interp()
      .call({"apply",
             tk::Obj::list({tk::Obj::list({"w"}), R"tcl(
               set out {}
               foreach spec [$w configure] {
                 if {[llength $spec] != 5} continue
                 lassign $spec option - - - value
                 if {$option in {-variable -textvariable} && $value ne {}} {
                   set value [expr {[uplevel #0 [list info exists $value]] ? [uplevel #0 [list set $value]] : "(unset)"}]
                 }
                 lappend out $option $value
               }
               if {![catch {$w get} got] || ![catch {$w get 1.0 end-1c} got]} { lappend out get $got }
               return $out)tcl"}),
             w})
      .str();
}

// A value for a property that no other property of the table holds, of the
// kind its row says; a row with allowed values gets the first of them.
std::string probe_value(const PropertySpec& p) {
  if (!p.choices.empty()) return std::string(p.choices.items[0]);
  const auto n = static_cast<unsigned>(p.id);
  if (p.kind == &CONFIGURED_AFTER_VALUE) {
    char colour[8];
    std::snprintf(colour, sizeof colour, "#%06x", 0x123456u + 0x010101u * n);
    return colour;
  }
  if (p.kind == &FONT_VALUE) return "Courier " + std::to_string(11 + n);
  if (p.kind == &HANDLER_VALUE) return "on_" + std::string(p.key);
  if (p.kind == &TEXT_VALUE) return "Probe " + std::string(p.key);
  ADD_FAILURE() << "no probe value for the kind of " << p.key << ": " << p.kind->name;
  return "";
}

}  // namespace

// Which properties a kind takes agrees with Tk, for every row of PROPERTIES
// and every kind, the fallback included:
// - a property the live widget shows (a caption or a body) is taken exactly
//   when the live widget then shows its value;
// - a property applied as a Tk option is taken exactly when a fresh widget of
//   the kind accepts the option and then reports the value, and a taken value
//   reaches the live widget;
// - a property that reaches Tk only through the export's keyword (a handler)
//   is taken only by kinds whose Tk widget has that option;
// - a property a kind does not take leaves its live widget as it was.
// Every value is stored either way.
TEST_F(EditorSurfaceGui, EachKindTakesWhatItsTkWidgetAccepts) {
  auto cget = [&](const std::string& w, std::string_view option) {
    return tcl({"apply", tk::Obj::list({tk::Obj::list({"w", "o"}), "if {[catch {$w cget $o} r]} {return <refused>} {return $r}"}),
                w, option});
  };
  auto accepts = [&](const std::string& w, const std::string& option, const std::string& value) {
    return ip().try_call({w, "configure", option, value}) && cget(w, option) == value;
  };
  std::vector<std::string> types;
  for (const WidgetKind& k : WIDGET_KINDS) types.emplace_back(k.type);
  types.push_back("Slider");  // no row: the fallback kind
  // Both answers of Tk come up, so the comparison is no foregone one.
  int options_taken = 0, options_refused = 0;
  for (size_t n = 0; n < types.size(); ++n) {
    const std::string& type = types[n];
    const WidgetKind& kind = widget_kind(type);
    app->editor->mode_pick_type = type;
    ElementPtr e = app->editor->add_element_at(0, 0);
    std::string probe = ".probe" + std::to_string(n);
    std::vector<tk::Obj> make{kind.tk_command, probe};
    for (const KindOption& o : kind.tk_options) make.insert(make.end(), {o.name, o.value});
    ip().call(make);
    for (const PropertySpec& p : PROPERTIES) {
      const std::string value = probe_value(p);
      const bool taken = kind.takes.has(p.id);
      SCOPED_TRACE(type + " takes " + std::string(p.key) + "=" + value + "?");
      // A property the inspector does not edit comes from a file: the
      // surface shows it when it rebuilds.
      std::string before;
      if (p.inspector.order && !p.inspector.read_only) {
        before = live_look(*app, live(e->id));
        app->editor->update_element(e->id, std::string(p.key), value);
      } else {
        app->editor->rebuild_from_project();
        before = live_look(*app, live(e->id));
        e->props.set(std::string(p.key), value);
        app->editor->rebuild_from_project();
      }
      const std::string w = live(e->id);
      ASSERT_TRUE(e->props.find(p.key));
      EXPECT_EQ(e->props.find(p.key)->as_string(), value);
      if (!taken) EXPECT_EQ(live_look(*app, w), before);
      switch (p.kind->live) {
        case LiveForm::Shown: {
          const std::string shown = kind.text == KindText::Body ? tcl({w, "get", "1.0", "end-1c"}) : cget(w, "-text");
          EXPECT_EQ(taken, shown == value);
          break;
        }
        case LiveForm::Option: {
          ASSERT_FALSE(p.tk_option.empty());
          const bool accepted = accepts(probe, std::string(p.tk_option), value);
          EXPECT_EQ(taken, accepted);
          if (taken) EXPECT_EQ(cget(w, p.tk_option), value);
          ++(accepted ? options_taken : options_refused);
          break;
        }
        case LiveForm::None:
          // Not a Tk option of the live widget: the export passes it as a
          // keyword, which the kind's Tk widget must know.
          EXPECT_TRUE(p.tk_option.empty());
          if (taken) {
            ASSERT_FALSE(p.py_keyword.empty()) << "taken, yet reaches Tk in no way";
            EXPECT_NE(cget(probe, "-" + std::string(p.py_keyword)), "<refused>");
          }
          break;
      }
    }
  }
  EXPECT_GT(options_taken, 0);
  EXPECT_GT(options_refused, 0);
}

// Values the X server refuses (a window wider than X allows, a huge font)
// must not end the program.
TEST_F(EditorSurfaceGui, HugeSizesAndFontsAreSurvived) {
  click_surface(20, 20);
  ElementPtr b = app->project->elements[0];
  app->editor->update_element(b->id, "w", "100000");
  app->editor->update_element(b->id, "h", "2147483647");
  update();
  EXPECT_EQ(b->w, 100000);
  pick("Label");
  click_surface(300, 300);
  ElementPtr l = app->project->elements[1];
  app->editor->update_element(l->id, "font", "Helvetica 2000000");
  app->editor->update_element(l->id, "text", "Big");
  update();
  app->editor->update_element(l->id, "font", "Helvetica -2000000 bold");
  update();
  tcl({"after", 50});
  update();
  EXPECT_EQ(tcl({"winfo", "exists", "."}), "1");
  EXPECT_EQ(l->props.find("font")->as_string(), "Helvetica -2000000 bold");
}

// Ids, types, texts, fonts and colours are data, never Tcl.
TEST_F(EditorSurfaceGui, HostileTextIsNeverRunOrSubstituted) {
  // A name of this process's own: no other test run can make or remove it.
  const std::string marker = "/tmp/quorvane_injection_marker_" + std::to_string(getpid());
  std::remove(marker.c_str());
  const std::vector<std::string> hostile = {"[exec touch " + marker + "]", "$tcl_platform", "{", "%W", "\\", "}\"[",
                                            "; exec touch " + marker};
  Project p;
  int n = 0;
  for (const auto& h : hostile) {
    for (const WidgetKind& kind : WIDGET_KINDS) {
      auto e = std::make_shared<GUIElement>(h + std::to_string(n++), std::string(kind.type));
      e->props.set("text", h);
      e->props.set("font", h);
      e->props.set("bg", h);
      e->props.set("fg", h);
      p.elements.push_back(e);
    }
    p.elements.push_back(std::make_shared<GUIElement>("t" + std::to_string(n++), h));  // a hostile type
  }
  *app->project = p;
  app->editor->rebuild_from_project();
  update();
  for (const auto& e : app->project->elements) {
    const std::string& w = live(e->id);
    press(w, 2, 2);
    motion(w, 30, 30);
    release(w, 30, 30);
    EXPECT_EQ(app->editor->selected_id, e->id);
    const WidgetKind& kind = widget_kind(e->type);
    if (kind.text == KindText::Caption) EXPECT_EQ(tcl({w, "cget", "-text"}), e->props.find("text")->as_string());
    if (kind.text == KindText::Body) EXPECT_EQ(tcl({w, "get", "1.0", "end-1c"}), e->props.find("text")->as_string());
    if (e->id[0] == 't') EXPECT_EQ(tcl({w, "cget", "-text"}), e->type);
  }
  EXPECT_FALSE(std::ifstream(marker).good());
}

// ---- live widgets take nothing of their own ---------------------------------------------

class LiveWidgetsInert : public GuiTest {
 protected:
  // One live widget of every kind, an unknown type included.
  void place_every_kind() {
    int y = 20;
    for (const WidgetKind& kind : WIDGET_KINDS) {
      pick(std::string(kind.type));
      click_surface(20, y);
      y += 60;
    }
    auto odd = std::make_shared<GUIElement>("w9999", "Scale");
    odd->x = 300;
    app->project->elements.push_back(odd);
    app->editor->rebuild_from_project();
    update();
  }
  bool is_live(const std::string& w) { return w.rfind(app->editor->surface + ".", 0) == 0; }

  // Everything a live widget shows: its options, contents and variable's
  // value, and the state flags of a themed one.
  std::string shown(const ElementPtr& e) {
    std::string w = live(e->id), out = live_look(*app, w);
    if (widget_kind(e->type).classic) return out;
    // (Not "focus": the test itself forces the focus onto the widget.)
    for (const char* state : {"active", "pressed", "selected", "alternate", "readonly", "disabled"})
      out += std::string(" ") + state + "=" + tcl({w, "instate", state});
    return out;
  }
};

// Each kind's live widget is of the Tk class its row names (the export's
// tests check that the exported window builds the same class), shows the
// row's text the way the row says, and only the classic kinds take a ring.
TEST_F(LiveWidgetsInert, EveryKindMakesTheLiveWidgetItsRowDescribes) {
  place_every_kind();
  ASSERT_EQ(app->project->elements.size(), std::size(WIDGET_KINDS) + 1);
  for (const auto& e : app->project->elements) {
    const WidgetKind& kind = widget_kind(e->type);
    SCOPED_TRACE(e->type);
    std::string w = live(e->id);
    EXPECT_EQ(tcl({"winfo", "class", w}), kind.tk_class);
    // The ring is the highlight, which only the classic widgets have.
    bool has_highlight = tcl({"catch", tk::Obj::list({w, "cget", "-highlightthickness"})}) == "0";
    EXPECT_EQ(app->editor->widget_map[e->id].classic, has_highlight);
    const JsonValue* text = e->props.find("text");
    std::string want = kind.shows_type_name ? e->type : text ? text->as_string() : "";
    if (kind.text == KindText::Caption || kind.shows_type_name) EXPECT_EQ(tcl({w, "cget", "-text"}), want);
    if (kind.text == KindText::Body) EXPECT_EQ(tcl({w, "get", "1.0", "end-1c"}), want);
  }
}

TEST_F(LiveWidgetsInert, TabTraversalFromEveryPaletteEntryNeverReachesALiveWidget) {
  place_every_kind();
  const int windows = 200;  // more than every window of the main window
  for (const auto& [type, label] : WIDGET_TYPES) {
    SCOPED_TRACE(label);
    for (int shift : {0, 1}) {
      tcl({"focus", "-force", app->palette->button_path(type)});
      update();
      bool left_palette = false;
      for (int i = 0; i < windows; ++i) {
        std::string f = tcl({"focus"});
        ASSERT_FALSE(f.empty());
        EXPECT_FALSE(is_live(f)) << f << (shift ? " (Shift-Tab)" : " (Tab)");
        tcl({"event", "generate", f, "<KeyPress>", "-keysym", "Tab", "-state", shift});
        update();
        if (tcl({"winfo", "parent", tcl({"focus"})}) != app->palette->path()) left_palette = true;
      }
      EXPECT_TRUE(left_palette);  // the traversal went round the whole window
    }
  }
}

TEST_F(LiveWidgetsInert, KeysOtherButtonsAndHoverChangeNothingOnAnyKind) {
  place_every_kind();
  // Something to paste: a selection in an inspector field and the clipboard.
  std::string field = app->inspector->entry_path("font");
  tcl({field, "insert", 0, "PASTED"});
  tcl({field, "selection", "range", 0, "end"});
  tcl({"clipboard", "clear"});
  tcl({"clipboard", "append", "CLIP"});
  update();
  ASSERT_EQ(tcl({"selection", "get"}), "PASTED");

  for (const auto& e : app->project->elements) {
    SCOPED_TRACE(e->type);
    std::string w = live(e->id);
    EXPECT_EQ(tcl({w, "cget", "-takefocus"}), "0");
    EXPECT_EQ(tcl({w, "cget", "-cursor"}), "");  // no I-beam over the text kinds
    JsonObject props = e->props;
    const std::string before = shown(e);
    auto same = [&](const char* what) {
      update();
      EXPECT_EQ(shown(e), before) << what;
      EXPECT_EQ(e->props, props) << what;
    };
    // Hover.
    tcl({"event", "generate", w, "<Enter>", "-x", 5, "-y", 5});
    tcl({"event", "generate", w, "<Motion>", "-x", 6, "-y", 6});
    same("Enter");
    EXPECT_EQ(tcl({"ttk::style", "theme", "use"}), "clam");
    tcl({"event", "generate", w, "<Leave>"});
    // Buttons 2 and 3, with and without a selection to paste.
    for (int button : {2, 3}) {
      tcl({"event", "generate", w, "<ButtonPress-" + std::to_string(button) + ">", "-x", 5, "-y", 5});
      tcl({"event", "generate", w, "<ButtonRelease-" + std::to_string(button) + ">", "-x", 5, "-y", 5});
      same("other button");
    }
    // Keys, with the focus forced onto the widget.
    for (const char* k : {"a", "space", "Return", "BackSpace", "Up", "Down", "minus", "plus"}) {
      key(w, k);
      same(k);
    }
    for (const char* v : {"<<Paste>>", "<<PasteSelection>>", "<<Invoke>>", "<<SelectAll>>"}) {
      tcl({"focus", "-force", w});
      tcl({"event", "generate", w, v});
      same(v);
    }
  }
  // The application's keys still work from a live widget: Delete takes the
  // selected element even when a live entry holds the focus.
  const auto entry_at = std::find_if(app->project->elements.begin(), app->project->elements.end(),
                                     [](const ElementPtr& e) { return e->type == "Entry"; });
  ASSERT_NE(entry_at, app->project->elements.end());
  ElementPtr entry = *entry_at;
  app->editor->select(app->project->elements[0]->id);
  size_t count = app->project->elements.size();
  key(live(entry->id), "Delete");
  EXPECT_EQ(app->project->elements.size(), count - 1);
  EXPECT_EQ(tcl({live(entry->id), "get"}), "");
  // And button 1 still selects and drags.
  press(live(entry->id), 5, 5);
  motion(live(entry->id), 25, 5);
  release(live(entry->id), 25, 5);
  EXPECT_EQ(app->editor->selected_id, entry->id);
  EXPECT_EQ(entry->x, 30);
}

namespace {

// The live widgets of the surface, bottom to top, by element id ("edge" for
// a line of the window's edge).
std::vector<std::string> stacking(QuorvaneApp& app) {
  std::vector<std::string> out;
  auto& ip = app.interp();
  for (auto& w : ip.call({"winfo", "children", app.editor->surface}).elements(ip.raw())) {
    std::string name = w.str() == app.editor->edge_right || w.str() == app.editor->edge_bottom ? "edge" : "?";
    for (const auto& [id, live] : app.editor->widget_map)
      if (live.path == w.str()) name = id;
    out.push_back(name);
  }
  return out;
}

}  // namespace

// A Frame drawn around widgets that already stand lies beneath them, also
// when it comes later; Frames keep their own order among themselves, through
// deletes and rebuilds. A press on a widget inside a Frame selects that
// widget, a press on the Frame's own free part the Frame.
TEST_F(EditorSurfaceGui, FramesLieBeneathTheWidgetsTheyFrame) {
  pick("Radiobutton");
  click_surface(40, 40);  // w0001 at 30,30
  pick("Button");
  click_surface(40, 90);  // w0002 at 30,80
  pick("Frame");
  click_surface(400, 400);  // w0003, moved around the two
  for (auto [key, value] : {std::pair{"x", "20"}, {"y", "20"}, {"w", "200"}, {"h", "120"}})
    app->editor->update_element("w0003", key, value);
  click_surface(400, 400);  // w0004, inside the first Frame
  for (auto [key, value] : {std::pair{"x", "25"}, {"y", "25"}, {"w", "180"}, {"h", "40"}})
    app->editor->update_element("w0004", key, value);
  update();
  using Ids = std::vector<std::string>;
  EXPECT_EQ(stacking(*app), (Ids{"edge", "edge", "w0003", "w0004", "w0001", "w0002"}));
  // What the pointer meets is the widget inside, not a Frame over it.
  auto at = [&](const std::string& id, int dx, int dy) {
    const int x = std::stoi(tcl({"winfo", "rootx", live(id)})) + dx, y = std::stoi(tcl({"winfo", "rooty", live(id)})) + dy;
    return tcl({"winfo", "containing", x, y});
  };
  EXPECT_EQ(at("w0001", 10, 10), live("w0001"));
  EXPECT_EQ(at("w0002", 10, 10), live("w0002"));
  press(live("w0002"), 10, 10);
  release(live("w0002"), 10, 10);
  EXPECT_EQ(app->editor->selected_id, "w0002");
  EXPECT_EQ(at("w0003", 190, 110), live("w0003"));
  press(live("w0003"), 190, 110);
  release(live("w0003"), 190, 110);
  EXPECT_EQ(app->editor->selected_id, "w0003");
  // A later Frame goes above the Frames that stay, still beneath the rest.
  app->editor->select(std::string("w0004"));
  app->editor->_delete_selected();
  click_surface(400, 400);  // w0005
  EXPECT_EQ(stacking(*app), (Ids{"edge", "edge", "w0003", "w0005", "w0001", "w0002"}));
  app->editor->rebuild_from_project();
  EXPECT_EQ(stacking(*app), (Ids{"edge", "edge", "w0003", "w0005", "w0001", "w0002"}));
}

// A rebuild stacks as placing one by one does: the edge, then the Frames in
// element order, then every other widget in element order; a long rebuild
// (one that reports its progress) too. Of elements that share an id, the
// later in the list owns the live widget that the map holds and styles.
TEST_F(EditorSurfaceGui, RebuildStacksFramesBeneathInElementOrderAtAnySize) {
  std::vector<std::string> frames;
  for (size_t n : {size_t{9}, EditorSurface::PROGRESS_MIN_ELEMENTS + 7}) {
    SCOPED_TRACE(n);
    Project p;
    std::vector<std::string> others;
    frames.clear();
    for (size_t i = 0; i < n; ++i) {
      const bool frame = i % 3 == 1;
      auto e = std::make_shared<GUIElement>("e" + std::to_string(i), frame ? "Frame" : (i % 2 ? "Label" : "Text"));
      e->x = static_cast<int>(i % 50) * 10;
      e->props = EditorSurface::_default_props_for(e->type);
      (frame ? frames : others).push_back(e->id);
      p.elements.push_back(e);
    }
    *app->project = p;
    app->editor->rebuild_from_project();
    update();
    std::vector<std::string> expected{"edge", "edge"};
    expected.insert(expected.end(), frames.begin(), frames.end());
    expected.insert(expected.end(), others.begin(), others.end());
    EXPECT_EQ(stacking(*app), expected);
    EXPECT_EQ(app->editor->widget_map.size(), n);
    EXPECT_EQ(place_info("e3", "-x"), "30");
    EXPECT_EQ(tcl({"winfo", "ismapped", live("e3")}), "1");
  }
  // A Frame placed after the rebuild goes just above the last Frame.
  pick("Frame");
  click_surface(600, 600);
  const std::string added = app->project->elements.back()->id;
  std::vector<std::string> order = stacking(*app);
  const auto at = std::find(order.begin(), order.end(), added);
  ASSERT_NE(at, order.end());
  EXPECT_EQ(*std::prev(at), frames.back());

  Project dupes;
  for (auto [id, type, text] : {std::tuple{"d", "Label", "first"}, {"d", "Frame", ""}, {"d", "Label", "last"}}) {
    auto e = std::make_shared<GUIElement>(id, type);
    if (*text) e->props.set("text", JsonValue(text));
    dupes.elements.push_back(e);
  }
  *app->project = dupes;
  app->editor->rebuild_from_project();
  EXPECT_EQ(tcl({"winfo", "class", live("d")}), "TLabel");
  EXPECT_EQ(tcl({live("d"), "cget", "-text"}), "last");
  app->editor->update_element("d", "text", "edited");
  EXPECT_EQ(tcl({live("d"), "cget", "-text"}), "edited");
}

// The window's edge: a 1-pixel line in the dim text colour along x = canvas_w
// and one along y = canvas_h, meeting in the corner, beneath every widget; a
// widget that reaches past it is drawn as it is. It follows New and Open; a
// press on it neither places, selects nor drags anything.
TEST_F(EditorSurfaceGui, TheWindowsEdgeShowsWhereTheWindowEnds) {
  auto geometry = [&](const std::string& w) {
    update();
    return tcl({"winfo", "x", w}) + "," + tcl({"winfo", "y", w}) + " " + tcl({"winfo", "width", w}) + "x" +
           tcl({"winfo", "height", w});
  };
  // Place coordinates start inside the surface's 1-pixel outline.
  auto edge_at = [&](int w, int h) {
    EXPECT_EQ(geometry(app->editor->edge_right), std::to_string(w + 1) + ",1 1x" + std::to_string(h + 1));
    EXPECT_EQ(geometry(app->editor->edge_bottom), "1," + std::to_string(h + 1) + " " + std::to_string(w + 1) + "x1");
  };
  for (const std::string& edge : {app->editor->edge_right, app->editor->edge_bottom})
    EXPECT_EQ(tcl({edge, "cget", "-background"}), app->t.fg_dim);
  // Sized to fit the surface (the window is 1200 by 800 by default).
  app->project->canvas_w = 520;
  app->project->canvas_h = 300;
  app->editor->rebuild_from_project();
  edge_at(520, 300);
  // Cancel at x 410, 120 wide: past the edge, drawn whole, above the line
  // (its column 110 is the line's).
  pick("Button");
  click_surface(420, 110);
  const std::string cancel = app->project->elements.back()->id;
  EXPECT_EQ(place_info(cancel, "-x"), "410");
  EXPECT_EQ(tcl({"winfo", "width", live(cancel)}), "120");
  EXPECT_EQ(tcl({"winfo", "containing", std::stoi(tcl({"winfo", "rootx", live(cancel)})) + 110,
                 std::stoi(tcl({"winfo", "rooty", live(cancel)})) + 5}),
            live(cancel));
  // A press on the line is no press on the surface or on an element.
  const size_t count = app->project->elements.size();
  app->editor->select(std::nullopt);
  press(app->editor->edge_right, 0, 20);
  motion(app->editor->edge_right, 0, 60);
  release(app->editor->edge_right, 0, 60);
  EXPECT_EQ(app->project->elements.size(), count);
  EXPECT_EQ(app->editor->selected_id, std::nullopt);
  edge_at(520, 300);
  // New and Open (which rebuild from the project they bring) move it.
  app->dirty = false;
  tcl({app->menubar + ".file", "invoke", "New"});
  edge_at(1200, 800);
  const std::string path = ::testing::TempDir() + "edge_project_" + std::to_string(getpid()) + ".json";
  std::ofstream(path) << R"({"title": "Edge", "canvas_w": 333, "canvas_h": 222, "elements": []})";
  answer({path});
  tcl({app->menubar + ".file", "invoke", "Open..."});
  std::remove(path.c_str());
  EXPECT_EQ(app->project->canvas_w, 333);
  edge_at(333, 222);
}

// On a surface of each palette, a Frame's edge (its ring while it is not
// selected) and the window's edge lines stand at 3:1 or more against the
// surface, in colours of the palette; selected, the Frame shows the
// selection ring instead, and the edge comes back when it is deselected.
TEST_F(EditorSurfaceGui, FrameAndWindowEdgesReadOnEverySurface) {
  auto luminance = [&](const std::string& colour) {
    double sum = 0;
    const double weight[] = {0.2126, 0.7152, 0.0722};
    size_t i = 0;
    for (auto& c : ip().call({"winfo", "rgb", ".", colour}).elements(ip().raw())) {
      const double v = std::stod(c.str()) / 65535;
      sum += weight[i++] * (v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
    }
    return sum;
  };
  auto contrast = [&](const std::string& a, const std::string& b) {
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
  };
  for (const auto& [name, colours] : quorvane::testing::test_palettes()) {
    SCOPED_TRACE(name);
    Project project;
    project.canvas_w = 300;
    project.canvas_h = 200;
    tcl({"toplevel", ".palette_surface"});
    {
      EditorSurface surface(ip(), ".palette_surface.ed", &project, colours, [](const auto&) {}, [](bool) {});
      tcl({"pack", surface.path(), "-fill", "both", "-expand", 1});
      surface.mode_pick_type = "Frame";
      ElementPtr frame = surface.add_element_at(20, 20);
      surface.mode_pick_type = "Label";
      ElementPtr label = surface.add_element_at(200, 100);
      surface.select(label->id);
      update();
      const std::string ground = tcl({surface.surface, "cget", "-background"});
      const std::string path = surface.widget_map.at(frame->id).path;
      EXPECT_EQ(ground, colours.surface);
      EXPECT_EQ(tcl({path, "cget", "-highlightthickness"}), "1");
      EXPECT_EQ(tcl({path, "cget", "-borderwidth"}), "0");
      const std::string ring = tcl({path, "cget", "-highlightbackground"});
      EXPECT_EQ(ring, colours.fg_dim);
      EXPECT_GE(contrast(ring, ground), 3) << ring << " on " << ground;
      for (const std::string& edge : {surface.edge_right, surface.edge_bottom}) {
        const std::string line = tcl({edge, "cget", "-background"});
        EXPECT_EQ(line, colours.fg_dim);
        EXPECT_GE(contrast(line, ground), 3) << line << " on " << ground;
      }
      surface.select(frame->id);
      EXPECT_EQ(tcl({path, "cget", "-highlightthickness"}), "2");
      EXPECT_EQ(tcl({path, "cget", "-highlightbackground"}), colours.select);
      surface.select(label->id);
      EXPECT_EQ(tcl({path, "cget", "-highlightthickness"}), "1");
      EXPECT_EQ(tcl({path, "cget", "-highlightbackground"}), colours.fg_dim);
    }
    tcl({"destroy", ".palette_surface"});
  }
}
