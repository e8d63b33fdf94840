/*
 * Builds small projects in memory and checks the two summaries made from them, one as plain text
 * and one as a JSON document. Most tests fill a Project through add(), run both exporters on it
 * and compare the results, since the two share the rules for event names but differ in how they
 * treat empty names and non-text commands. event_lines(), events_of() and keys_of() cut out the
 * part under test: the stub lines, the events array and the order of keys. Each test owns its
 * project, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/export/context_export.h"
#include "core/project/model.h"

using namespace quorvane;

namespace {

// The project and the caller share the returned element, so a test can go on to set properties or
// a size after the call and the export sees them. Width and height are not parameters: unless a
// test sets them, they keep the element's defaults, which show up as 120 and 32 in the expected
// texts.
ElementPtr add(Project& p, std::string id, std::string type, std::string name = "", int x = 20, int y = 20,
               std::vector<std::string> tags = {}) {
  auto e = std::make_shared<GUIElement>(std::move(id), std::move(type));
  e->name = std::move(name);
  e->x = x;
  e->y = y;
  e->tags = std::move(tags);
  p.elements.push_back(e);
  return e;
}

// The lines after "EVENT STUBS" and its underline.
std::vector<std::string> event_lines(const std::string& text) {
  size_t at = text.find("\nEVENT STUBS\n-----------");
  EXPECT_NE(at, std::string::npos);
  std::vector<std::string> out;
  size_t pos = at + std::string("\nEVENT STUBS\n-----------").size();
  // pos stands on the line feed before the next line. With "\nsave()\non_go()" left, the first
  // pass finds the next line feed at offset 7, stores the 6 characters "save()" and moves there.
  // With no events the text ends at the underline, so the loop does not run and the result is
  // empty. A final line feed would give an extra empty entry and fail the comparison.
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos + 1);
    out.push_back(text.substr(pos + 1, nl == std::string::npos ? std::string::npos : nl - pos - 1));
    pos = nl == std::string::npos ? text.size() : nl;
  }
  return out;
}

// The reference points into doc, so it must not be kept once doc is gone; a temporary document is
// fine only within the same expression.
const JsonArray& events_of(const JsonValue& doc) { return doc.as_object().find("events")->as_array(); }

// Keys come in the object's iteration order, so comparing the list checks the order of keys as
// well as their presence.
std::vector<std::string> keys_of(const JsonValue& v) {
  std::vector<std::string> out;
  for (const auto& [k, _] : v.as_object()) out.push_back(k);
  return out;
}

}  // namespace

// Empty sections keep their heading and underline, "Author: " keeps its trailing space, and no
// line feed follows the last underline: twelve lines, eleven line feeds.
TEST(ContextExport, EmptyProjectTextIsTwelveLines) {
  EXPECT_EQ(gpt_text_context(Project()),
            "PROJECT SUMMARY\n"
            "---------------\n"
            "Name: Quorvane Project\n"
            "Author: \n"
            "Priority: Normal\n"
            "Canvas: 1200x800\n"
            "\n"
            "WIDGETS\n"
            "-------\n"
            "\n"
            "EVENT STUBS\n"
            "-----------");
}

// Without elements, "widgets" and "events" are still present, as empty arrays. The canvas sizes
// are compared as numbers, not as text.
TEST(ContextExport, EmptyProjectJsonDocument) {
  JsonValue doc = gpt_json_context(Project());
  ASSERT_TRUE(doc.is_object());
  EXPECT_EQ(keys_of(doc), (std::vector<std::string>{"project", "widgets", "events"}));
  const JsonValue& proj = *doc.as_object().find("project");
  EXPECT_EQ(keys_of(proj), (std::vector<std::string>{"name", "author", "priority", "canvas"}));
  EXPECT_EQ(*proj.as_object().find("name"), JsonValue("Quorvane Project"));
  EXPECT_EQ(*proj.as_object().find("author"), JsonValue(""));
  EXPECT_EQ(*proj.as_object().find("priority"), JsonValue("Normal"));
  const JsonValue& canvas = *proj.as_object().find("canvas");
  EXPECT_EQ(keys_of(canvas), (std::vector<std::string>{"width", "height"}));
  EXPECT_EQ(*canvas.as_object().find("width"), JsonValue(1200));
  EXPECT_EQ(*canvas.as_object().find("height"), JsonValue(800));
  EXPECT_EQ(*doc.as_object().find("widgets"), JsonValue(JsonArray{}));
  EXPECT_EQ(*doc.as_object().find("events"), JsonValue(JsonArray{}));
}

// The unnamed Label is listed under its id in the text, and its empty tag list is written as
// "none". Only the Button gives an event.
TEST(ContextExport, SaveButtonAndUnnamedLabel) {
  Project p;
  p.title = "Demo";
  p.author = "Ann";
  p.priority = "High";
  p.canvas_w = 640;
  p.canvas_h = 480;
  add(p, "w0001", "Button", "Save btn", 10, 20, {"io", "main"});
  add(p, "w0002", "Label", "", 50, 80);

  EXPECT_EQ(gpt_text_context(p),
            "PROJECT SUMMARY\n"
            "---------------\n"
            "Name: Demo\n"
            "Author: Ann\n"
            "Priority: High\n"
            "Canvas: 640x480\n"
            "\n"
            "WIDGETS\n"
            "-------\n"
            "Save btn (Button) x=10 y=20 w=120 h=32 tags=io, main\n"
            "w0002 (Label) x=50 y=80 w=120 h=32 tags=none\n"
            "\n"
            "EVENT STUBS\n"
            "-----------\n"
            "on_Save btn()");

  // The JSON event is the bare name; the "()" belongs to the text form alone.
  JsonValue doc = gpt_json_context(p);
  EXPECT_EQ(*doc.as_object().find("events"), JsonValue(JsonArray{"on_Save btn"}));
  const JsonArray& widgets = doc.as_object().find("widgets")->as_array();
  ASSERT_EQ(widgets.size(), 2u);
  EXPECT_EQ(keys_of(widgets[0]), (std::vector<std::string>{"id", "name", "type", "position", "tags", "properties"}));
  EXPECT_EQ(widgets[0], JsonValue(JsonObject{
                            {"id", "w0001"},
                            {"name", "Save btn"},
                            {"type", "Button"},
                            {"position", JsonObject{{"x", 10}, {"y", 20}, {"width", 120}, {"height", 32}}},
                            {"tags", JsonArray{"io", "main"}},
                            {"properties", JsonObject{}},
                        }));
  // The JSON context keeps the empty name and does not put the id in its place.
  EXPECT_EQ(*widgets[1].as_object().find("name"), JsonValue(""));
  EXPECT_EQ(*widgets[1].as_object().find("tags"), JsonValue(JsonArray{}));
  EXPECT_EQ(keys_of(*widgets[1].as_object().find("position")),
            (std::vector<std::string>{"x", "y", "width", "height"}));
}

TEST(ContextExport, EventNamesOfButtons) {
  // A null command means that the property is never set, while "" is stored as an empty string;
  // both must lead to the same event name.
  struct Case { std::string name; const char* command; std::string event; };
  const std::vector<Case> cases = {
      {"", "do it", "do it"},               // the command as stored
      {"", nullptr, "on_w0001"},            // no name, no command: the id
      {"", "", "on_w0001"},                 // an empty command counts as none
      {"Save btn", nullptr, "on_Save btn"}, // the name is not sanitised
      {"   ", nullptr, "on_   "},          // a name of spaces is not empty
      {"x", " save file ", " save file "},  // the command is not trimmed
  };
  for (const auto& c : cases) {
    Project p;
    auto b = add(p, "w0001", "Button", c.name);
    if (c.command) b->props.set("command", c.command);
    EXPECT_EQ(event_lines(gpt_text_context(p)), std::vector<std::string>{c.event + "()"}) << c.event;
    EXPECT_EQ(events_of(gpt_json_context(p)), JsonArray{c.event}) << c.event;
  }
}

// Two Buttons with the command "save" give two entries, with the unnamed w0003 between them as
// "on_w0003". The exported script differs here: it defines one stub for a repeated command.
TEST(ContextExport, EventsFollowElementOrderWithoutMerging) {
  Project p;
  add(p, "w0001", "Button")->props.set("command", "save");
  auto label = add(p, "w0002", "Label", "lbl");
  label->props.set("command", "not_an_event");  // only Buttons give events
  add(p, "w0003", "Button");
  add(p, "w0004", "button");  // the type must be exactly "Button"
  add(p, "w0005", "Button")->props.set("command", "save");

  std::string text = gpt_text_context(p);
  EXPECT_EQ(event_lines(text), (std::vector<std::string>{"save()", "on_w0003()", "save()"}));
  // The line feeds at both ends make the search match a whole line, so nothing extra can stand
  // before or after it.
  EXPECT_NE(text.find("\nlbl (Label) x=20 y=20 w=120 h=32 tags=none\n"), std::string::npos);
  EXPECT_NE(text.find("\nw0004 (button) x=20 y=20 w=120 h=32 tags=none\n"), std::string::npos);

  JsonValue doc = gpt_json_context(p);
  EXPECT_EQ(events_of(doc), (JsonArray{"save", "on_w0003", "save"}));
  const JsonArray& widgets = doc.as_object().find("widgets")->as_array();
  EXPECT_EQ(*widgets[1].as_object().find("properties"), JsonValue(JsonObject{{"command", "not_an_event"}}));
}

TEST(ContextExport, ValuesAreWrittenUnchanged) {
  Project p;
  p.title = "Two\nlines";
  p.author = "  Zoë \"Z\" ";
  // Tags are joined with ", " and not escaped: " a ", "" and "b,c" become " a , , b,c", which
  // cannot be split back with certainty. The JSON array keeps the three apart. The negative width
  // and the largest 32-bit y pass through without clamping.
  add(p, "w0001", "Custom", "näme", -5, 2147483647, {" a ", "", "b,c"})->w = -1;
  std::string text = gpt_text_context(p);
  EXPECT_NE(text.find("\nName: Two\nlines\nAuthor:   Zoë \"Z\" \n"), std::string::npos);
  EXPECT_NE(text.find("\nnäme (Custom) x=-5 y=2147483647 w=-1 h=32 tags= a , , b,c\n"), std::string::npos);

  JsonValue doc = gpt_json_context(p);
  EXPECT_EQ(*doc.as_object().find("project")->as_object().find("author"), JsonValue("  Zoë \"Z\" "));
  const JsonValue& w = doc.as_object().find("widgets")->as_array().at(0);
  EXPECT_EQ(*w.as_object().find("tags"), JsonValue(JsonArray{" a ", "", "b,c"}));
  EXPECT_EQ(*w.as_object().find("position")->as_object().find("y"), JsonValue(2147483647));
}

TEST(ContextExport, PropertiesKeepKindsAndOrder) {
  Project p;
  auto e = add(p, "w0001", "Label");
  e->props.set("text", "Hi");
  e->props.set("n", 3);
  e->props.set("f", 2.5);
  // The 24-digit integer does not fit in 64 bits, so it is held as a big integer and must come
  // through as one.
  e->props.set("nested", JsonObject{{"z", JsonArray{nullptr, true}}, {"a", JsonValue::big_int("123456789012345678901234")}});
  e->props.set("fg", "#fff");
  e->props.erase("text");
  e->props.set("text", "Again");  // goes to the end
  JsonValue doc = gpt_json_context(p);
  const JsonValue& props = *doc.as_object().find("widgets")->as_array().at(0).as_object().find("properties");
  EXPECT_EQ(props, JsonValue(e->props));
  // "text" was set first, but erasing it gave up its place, so setting it again puts it after
  // "fg".
  EXPECT_EQ(keys_of(props), (std::vector<std::string>{"n", "f", "nested", "fg", "text"}));
  // The document is a copy: changing the element afterwards leaves it as it was.
  e->props.set("n", 4);
  EXPECT_EQ(*props.as_object().find("n"), JsonValue(3));
}

// Null, zero, false, empty containers and the empty string all count as no command, in both forms,
// so the name "go" gives "on_go".
TEST(ContextExport, AbsentLikeCommandsGiveTheOnName) {
  const std::vector<JsonValue> absent = {nullptr, 0, 0.0, -0.0, false, JsonArray{}, JsonObject{}, ""};
  for (const auto& cmd : absent) {
    Project p;
    add(p, "w0009", "Button", "go")->props.set("command", cmd);
    EXPECT_EQ(event_lines(gpt_text_context(p)), std::vector<std::string>{"on_go()"});
    EXPECT_EQ(events_of(gpt_json_context(p)), JsonArray{"on_go"});
  }
}

TEST(ContextExport, OtherNonTextCommandsFailTheTextButGoIntoJson) {
  // An array that holds an empty array is itself not empty, so it counts as a command, unlike the
  // bare empty array in the test above.
  const std::vector<JsonValue> values = {1,    -3,   2.5,  true, JsonValue::big_int("99999999999999999999"),
                                         JsonArray{"save"}, JsonArray{JsonValue(JsonArray{})}, JsonObject{{"a", 1}}};
  for (const auto& cmd : values) {
    Project p;
    add(p, "w0001", "Button", "ok")->props.set("command", "fine");
    add(p, "w0002", "Button", "bad")->props.set("command", cmd);
    try {
      gpt_text_context(p);
      ADD_FAILURE() << "no failure for a non-text command";
    } catch (const std::runtime_error& err) {
      // The message must name the element at fault, w0002, and not just report a failure, since
      // w0001 has a valid command.
      EXPECT_NE(std::string(err.what()).find("w0002"), std::string::npos) << err.what();
    }
    // The JSON form takes the same project without failing and puts the raw value, with its kind,
    // among the events.
    EXPECT_EQ(events_of(gpt_json_context(p)), (JsonArray{"fine", cmd}));
  }
  // A non-text command on an element that is not a Button is only a property.
  Project p;
  add(p, "w0001", "Label")->props.set("command", 7);
  EXPECT_NO_THROW(gpt_text_context(p));
  EXPECT_TRUE(events_of(gpt_json_context(p)).empty());
}
