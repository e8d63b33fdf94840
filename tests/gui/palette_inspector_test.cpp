/*
 * Drives the running editor through Tcl and compares what its widgets show with what the project
 * stores. A palette pick sets the type that the next click on the surface places; the placed
 * element is selected and the inspector shows its values. An inspector field is committed by
 * Return or by the focus leaving it, so merely moving between fields can change the project and
 * its dirty flag. The tests therefore call update() after generated events and clear the flag just
 * before the steps they judge by it.
 */
#include "core/project/widget_kinds.h"
#include "gui_fixture.h"

using namespace quorvane;
using quorvane::testing::GuiTest;

using PaletteGui = GuiTest;
using InspectorGui = GuiTest;

TEST_F(PaletteGui, PicksSetThePaletteTypeAndStatus) {
  // The checks before the first pick pin the starting state: Button is already chosen, yet the
  // status still reads Ready.
  EXPECT_EQ(app->palette->get_selected(), "Button");
  EXPECT_EQ(app->editor->mode_pick_type, "Button");
  EXPECT_EQ(status_text(), "Ready");
  // One button per kind that has a palette label, in table order, showing that label.
  std::vector<std::string> labels, want;
  // The labels are read from the live buttons in WIDGET_TYPES order, while the wanted ones come
  // from WIDGET_KINDS, so the two tables must agree in order as well as in length.
  for (const auto& [type, label] : WIDGET_TYPES) labels.push_back(tcl({app->palette->button_path(type), "cget", "-text"}));
  for (const WidgetKind& k : WIDGET_KINDS)
    if (!k.palette_label.empty()) want.emplace_back(k.palette_label);
  EXPECT_EQ(labels, want);
  EXPECT_EQ(tcl({app->palette->button_path("Checkbutton"), "cget", "-text"}), "Check");  // a label other than the type's name

  // A real pointer click on the radio button.
  std::string radio = app->palette->button_path("Radiobutton");
  // Tk's button bindings work on the whole sequence: the pointer enters, the press arms the
  // button, and the release over it runs the command.
  tcl({"event", "generate", radio, "<Enter>", "-x", 5, "-y", 5});
  tcl({"event", "generate", radio, "<ButtonPress-1>", "-x", 5, "-y", 5});
  tcl({"event", "generate", radio, "<ButtonRelease-1>", "-x", 5, "-y", 5});
  update();
  EXPECT_EQ(app->editor->mode_pick_type, "Radiobutton");
  EXPECT_EQ(status_text(), "Palette: Radiobutton (click to place)");
  pick("Checkbutton");
  EXPECT_EQ(status_text(), "Palette: Checkbutton (click to place)");
  click_surface(100, 100);
  // A new element goes to the end of the list, so back() is the one just placed.
  EXPECT_EQ(app->project->elements.back()->type, "Checkbutton");
  // Picking the chosen entry again writes the palette text again.
  pick("Checkbutton");
  EXPECT_EQ(status_text(), "Palette: Checkbutton (click to place)");
}

class InspectorWithElement : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // A skip in the base SetUp returns from that function only, so without this check the lines
    // below would go on to use the app in a skipped test.
    if (IsSkipped()) return;
    // No pick is made first, so this places the default Button; a click at 60, 90 gives an element
    // at x 50, y 80, the numbers the tests below rely on.
    click_surface(60, 90);
    elem = app->project->elements[0];
    // Placing the element counts as a change; the flag is cleared and the title refreshed so that
    // a test sees only the changes it makes itself.
    app->dirty = false;
    app->_refresh_title();
  }
  std::string entry(const std::string& key) { return app->inspector->entry_path(key); }
  // Reads the Tcl variable behind the field rather than the element, so a test can tell what is
  // shown from what is stored.
  std::string field(const std::string& key) { return tcl({"set", app->inspector->vars.at(key)}); }
  // Types into a field (replacing its content) and presses Return.
  // Focuses the field (the field left commits), types and presses Return.
  void commit(const std::string& key, const std::string& text) {
    focus(key);
    // The insert goes in at index 0, before any old text: without the delete, typing -15 into a
    // field showing 50 would give -1550.
    tcl({entry(key), "delete", 0, "end"});
    tcl({entry(key), "insert", 0, text});
    tcl({"event", "generate", entry(key), "<Return>"});
    update();
  }
  void focus(const std::string& key) {
    // Tk sends key events to the window that has the focus, so a Return needs this first; -force
    // claims the focus even when the application does not hold it.
    tcl({"focus", "-force", entry(key)});
    update();
  }
  // Commits a field without editing it, so that what is stored comes from the text the inspector
  // itself put there.
  void key_return(const std::string& key) {
    focus(key);
    tcl({"event", "generate", entry(key), "<Return>"});
    update();
  }
  ElementPtr elem;
};

TEST_F(InspectorWithElement, ShowsTheSelectedElement) {
  EXPECT_EQ(tcl({app->inspector->info, "cget", "-text"}), "Editing: w0001");
  EXPECT_EQ(field("id"), "w0001");
  EXPECT_EQ(field("type"), "Button");
  EXPECT_EQ(field("x"), "50");
  EXPECT_EQ(field("y"), "80");
  EXPECT_EQ(field("w"), "120");
  EXPECT_EQ(field("text"), "Button");
  EXPECT_EQ(field("command"), "");
  EXPECT_EQ(field("bg"), "");
}

TEST_F(InspectorWithElement, CommitsTrimRefuseAndRevert) {
  // Trimming covers the no-break space and the ideographic space as well as plain blanks, and
  // keeps the space inside the name.
  commit("name", "  \u00a0Save btn\u3000 ");
  EXPECT_EQ(elem->name, "Save btn");
  EXPECT_EQ(title(), "Quorvane v0.2.0-Basic  |  untitled.json *");
  // Moving to x commits the name field once more, which sets the dirty flag. The flag is cleared
  // only after that, so the refused values below are judged alone; the commits in the loop find
  // the focus already on x.
  focus("x");
  app->dirty = false;
  // Only a whole number is taken: a fraction, an exponent, an empty text and letters each leave x
  // at 50, put 50 back in the field and do not mark the project as changed.
  for (const char* bad : {"abc", "12.5", "", "1e3"}) {
    commit("x", bad);
    EXPECT_EQ(elem->x, 50) << bad;
    EXPECT_EQ(field("x"), "50") << bad;
  }
  EXPECT_FALSE(app->dirty);
  commit("x", "-15");
  EXPECT_EQ(elem->x, -15);
  EXPECT_EQ(field("x"), "-15");
  // The text is cut at its commas into four pieces, each is trimmed, and the blank third one is
  // dropped; the field then shows the three tags joined again with a comma and a space.
  commit("tags", " ui , main, , footer ");
  EXPECT_EQ(elem->tags, (std::vector<std::string>{"ui", "main", "footer"}));
  EXPECT_EQ(field("tags"), "ui, main, footer");
  // A blank text removes the property altogether, whereas an empty command, below, stays stored as
  // an empty string.
  commit("text", "   ");
  EXPECT_FALSE(elem->props.contains("text"));
  EXPECT_EQ(field("text"), "");
  commit("command", "");
  EXPECT_EQ(elem->props.find("command")->as_string(), "");
}

TEST_F(InspectorWithElement, IdAndTypeCannotChange) {
  const std::string id = elem->id;
  // Only the outcome is checked: both values stay, the fields show them again, and not even the
  // focus leaving id for type marks the project as changed.
  commit("id", "zzz");
  commit("type", "Label");
  EXPECT_EQ(elem->id, id);
  EXPECT_EQ(elem->type, "Button");
  EXPECT_EQ(field("id"), id);
  EXPECT_EQ(field("type"), "Button");
  EXPECT_FALSE(app->dirty);
}

TEST_F(InspectorWithElement, FocusOutCommitsEvenUnchangedValues) {
  tcl({"focus", "-force", entry("name")});
  update();
  EXPECT_EQ(tcl({app->inspector->field_help, "cget", "-text"}), "Variable name used during Python export.");
  // Nothing was typed into name, yet leaving it counts as a commit and sets the flag. The bg field
  // has no help of its own, so the help goes blank instead of back to the default text.
  tcl({"focus", "-force", entry("bg")});
  update();
  EXPECT_TRUE(app->dirty);
  EXPECT_EQ(tcl({app->inspector->field_help, "cget", "-text"}), "");
  // Selecting another element leaves the help text; deleting brings the default back.
  tcl({"focus", "-force", entry("tags")});
  update();
  click_surface(400, 400);
  EXPECT_EQ(tcl({app->inspector->field_help, "cget", "-text"}),
            "Comma-separated semantic tags for grouping and AI context.");
  app->editor->_delete_selected();
  update();
  EXPECT_EQ(tcl({app->inspector->field_help, "cget", "-text"}), "Field help will appear here.");
}

TEST_F(InspectorWithElement, TextOfAnyScriptSurvivesTheTrip) {
  // Lone braces and brackets would break a Tcl script that the text was pasted into; the others
  // cover accents, characters beyond 16 bits, a joined emoji and control characters.
  const std::vector<std::string> texts = {"caf\u00e9 \u00fc\u00df", "\u4e2d\u6587\u6587\u5b57", "smile \U0001F600 ok",
                                          "ctl\x01\x1b" "x", "{", "[", "a}b{", "\U0001F468\u200D\U0001F469"};
  for (const auto& t : texts) {
    commit("text", t);
    // An assertion that ends the test, since the next line dereferences the result of find.
    ASSERT_TRUE(elem->props.contains("text")) << t;
    EXPECT_EQ(elem->props.find("text")->as_string(), t);
    EXPECT_EQ(field("text"), t);
    EXPECT_EQ(tcl({live(elem->id), "cget", "-text"}), t);
    commit("name", t);
    EXPECT_EQ(elem->name, t);
  }
}

TEST_F(InspectorWithElement, NonTextValuesAreShownAndReplacedOnCommit) {
  elem->props.set("text", JsonValue(42));
  elem->props.set("bg", JsonValue(true));
  elem->props.set("fg", JsonValue(nullptr));
  JsonArray arr{JsonValue("Arial"), JsonValue(12)};
  elem->props.set("font", JsonValue(arr));
  elem->props.set("command", JsonValue(JsonObject{{"k", JsonValue(1.5)}}));
  // The values above were set straight on the element, so the inspector is handed it again to show
  // them: null as an empty field, the array and the object as JSON text.
  app->inspector->set_element(elem);
  EXPECT_EQ(field("text"), "42");
  EXPECT_EQ(field("bg"), "true");
  EXPECT_EQ(field("fg"), "");
  EXPECT_EQ(field("font"), "[\"Arial\", 12]");
  EXPECT_EQ(field("command"), "{\"k\": 1.5}");
  // Return without an edit still replaces the value: the number 42 becomes the string "42", and
  // the object below becomes a string too.
  key_return("text");
  EXPECT_EQ(elem->props.find("text")->as_string(), "42");
  key_return("command");
  EXPECT_TRUE(elem->props.find("command")->is_string());
}

TEST_F(InspectorWithElement, NothingShownOrDeletedMeanwhileSendsNothing) {
  app->editor->_delete_selected();
  update();
  app->dirty = false;
  commit("name", "ghost");
  commit("x", "5");
  EXPECT_FALSE(app->dirty);
  // A commit for an element deleted behind the inspector's back does nothing.
  click_surface(200, 200);
  ElementPtr e = app->project->elements.back();
  // Only the selected id is cleared, without a call to the editor's own selection methods; the
  // element keeps its empty name because the commit finds nothing selected.
  app->editor->selected_id.reset();
  app->dirty = false;
  commit("name", "late");
  EXPECT_EQ(e->name, "");
  EXPECT_FALSE(app->dirty);
}

TEST_F(InspectorWithElement, PressesOnTheSurfaceDoNotTakeTheFocus) {
  tcl({"focus", "-force", entry("name")});
  update();
  tcl({entry("name"), "insert", 0, "typed"});
  click_surface(300, 300);  // places and selects a new element; the typed text is replaced
  EXPECT_EQ(tcl({"focus"}), entry("name"));
  EXPECT_EQ(field("name"), "");
  // The uncommitted text is dropped: it reaches neither the element that was shown nor the field
  // of the new one.
  EXPECT_EQ(elem->name, "");
  press(live(elem->id), 3, 3);
  release(live(elem->id), 3, 3);
  EXPECT_EQ(tcl({"focus"}), entry("name"));
}

// A stored value that the element's kind does not take is named in the field
// help, on commit and on focus; the value is kept all the same.
TEST_F(InspectorGui, FieldHelpNamesAPropertyWithNoEffect) {
  // The help is the whole expected line: the field's own help first, if it has one, then the note.
  // The field fg has none, so there the note stands alone.
  struct Case {
    std::string type, key, value, help;
  };
  const Case cases[] = {
      {"Label", "fg", "red", "fg has no effect on a themed Label: its style sets the colours"},
      {"Button", "font", "Courier 12", "font has no effect on a themed Button: its style sets the font"},
      {"Frame", "text", "Hello",
       "Text displayed on the widget. text has no effect on a Frame: it does not use it"},
      {"Entry", "command", "go",
       "Name of method called when the widget is activated. command has no effect on a themed Entry: it calls no handler"},
      {"Text", "fg", "red", ""},  // taken: no note
      {"Label", "font", "Courier 12", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + " " + c.key);
    app->editor->mode_pick_type = c.type;
    ElementPtr e = app->editor->add_element_at(0, 0);
    // The inspector works on the selected element, so each new one is selected before its field is
    // typed into.
    app->editor->select(e->id);
    std::string entry = app->inspector->entry_path(c.key);
    tcl({"focus", "-force", entry});
    tcl({entry, "delete", 0, "end"});
    tcl({entry, "insert", 0, c.value});
    tcl({"event", "generate", entry, "<Return>"});
    update();
    EXPECT_EQ(e->props.find(c.key)->as_string(), c.value);
    EXPECT_EQ(tcl({app->inspector->field_help, "cget", "-text"}), c.help);
    // The check above covers the note written on commit; leaving the field and coming back covers
    // the one written on focus.
    tcl({"focus", "-force", app->inspector->entry_path("name")});
    update();
    tcl({"focus", "-force", entry});
    update();
    EXPECT_EQ(tcl({app->inspector->field_help, "cget", "-text"}), c.help);
  }
}

// A selected radio button's hint names the group the export puts it in (the
// smallest Frame that holds it whole, or the window's own), and a Frame it
// only partly lies over; moving it moves it between groups.
TEST_F(InspectorGui, HintNamesTheRadioGroup) {
  // Places an element at 0, 0 and then writes its name and geometry through update_element, so the
  // frames and the radio lie at exactly the given numbers.
  auto place = [&](const std::string& type, const std::string& name, int x, int y, int w, int h) {
    app->editor->mode_pick_type = type;
    ElementPtr e = app->editor->add_element_at(0, 0);
    app->editor->select(e->id);
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"name", name}, {"x", std::to_string(x)},
                                     {"y", std::to_string(y)}, {"w", std::to_string(w)}, {"h", std::to_string(h)}})
      app->editor->update_element(e->id, key, value);
    return e;
  };
  ElementPtr kind = place("Frame", "Kind", 20, 20, 300, 200);
  ElementPtr inner = place("Frame", "", 40, 40, 200, 100);
  ElementPtr radio = place("Radiobutton", "bug", 0, 0, 120, 30);
  struct Case {
    int x, y;
    std::string hint;
  };
  // A Frame without a name is called by its id alone; a named one by its name with the id in
  // brackets.
  const std::string in_inner = "Radio group: Frame " + inner->id +
                               ", the smallest Frame that holds this radio whole; one radio of its group is chosen at a time.";
  const std::string in_kind = "Radio group: Frame \"Kind\" (" + kind->id +
                              "), the smallest Frame that holds this radio whole; one radio of its group is chosen at a time.";
  const std::string window = "Radio group: the window's own, as no Frame holds this radio whole.";
  // Kind spans x 20 to 320 and y 20 to 220, the inner Frame x 40 to 240 and y 40 to 140. The radio
  // is 120 by 30: at 130, 50 it ends at x 250, 10 past the inner edge but within Kind; at 250, 30
  // it ends at 370, past Kind, and starts right of the inner Frame, so only Kind is named.
  const Case cases[] = {
      {50, 50, in_inner},
      {30, 180, in_kind},
      {400, 300, window},
      // Sticking 10 px out of the inner Frame: in the outer one, and said so.
      {130, 50, in_kind + " It lies partly over Frame " + inner->id +
                    " without being wholly inside it, so it is not in that Frame's group."},
      // Sticking out of both.
      {250, 30, window + " It lies partly over Frame \"Kind\" (" + kind->id +
                    ") without being wholly inside it, so it is not in that Frame's group."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    app->editor->select(radio->id);
    app->editor->update_element(radio->id, "x", std::to_string(c.x));
    app->editor->update_element(radio->id, "y", std::to_string(c.y));
    // Selecting another element and then the radio again makes the inspector work out the hint
    // from the new position.
    app->editor->select(kind->id);
    update();
    app->editor->select(radio->id);
    update();
    EXPECT_EQ(tcl({app->inspector->field_help, "cget", "-text"}), c.hint);
    // A field's help keeps the note after it.
    tcl({"focus", "-force", app->inspector->entry_path("name")});
    update();
    // The tags field may still hold the focus from the round before; the detour through name makes
    // the focus arrive anew.
    tcl({"focus", "-force", app->inspector->entry_path("tags")});
    update();
    EXPECT_EQ(tcl({app->inspector->field_help, "cget", "-text"}),
              "Comma-separated semantic tags for grouping and AI context. " + c.hint);
  }
  // An element without a note clears the one before.
  app->editor->select(kind->id);
  update();
  EXPECT_EQ(tcl({app->inspector->field_help, "cget", "-text"}), "Field help will appear here.");
}

// A committed name that another element holds is said so, with the variable
// the export gives this one: the first in the list keeps the name.
TEST_F(InspectorWithElement, HintSaysWhenANameIsHeldTwice) {
  app->editor->mode_pick_type = "Entry";
  // This Entry is added after the Button from SetUp, so the Button comes first in the list and
  // keeps self.name although it gets the name later.
  ElementPtr first = app->editor->add_element_at(300, 300);
  app->editor->update_element(first->id, "name", "name");
  app->editor->select(elem->id);
  update();
  commit("name", "name");
  EXPECT_EQ(tcl({app->inspector->field_help, "cget", "-text"}),
            "The name is also held by Entry \"name\" (" + first->id + "): in the exported window this element is "
            "self.name.");
  // Seen from the other side, the Entry is second in the list and is exported as self.name_2.
  app->editor->select(first->id);
  update();
  EXPECT_EQ(tcl({app->inspector->field_help, "cget", "-text"}),
            "The name is also held by Button \"name\" (" + elem->id + "): in the exported window this element is "
            "self.name_2.");
  app->editor->select(elem->id);
  update();
  // Once the names differ the note has no cause left, and the default help text returns.
  commit("name", "other");
  EXPECT_EQ(tcl({app->inspector->field_help, "cget", "-text"}), "Field help will appear here.");
}

