#include <gtest/gtest.h>

#include "core/project/io_project.h"
#include "core/project/model.h"
#include "core/project/widget_kinds.h"

using namespace quorvane;

TEST(Model, DefaultsOfRecords) {
  GUIElement e("w0001", "Label");
  EXPECT_EQ(e.name, "");
  EXPECT_TRUE(e.tags.empty());
  EXPECT_EQ(e.x, 20); EXPECT_EQ(e.y, 20); EXPECT_EQ(e.w, 120); EXPECT_EQ(e.h, 32);
  EXPECT_TRUE(e.props.empty());
  EXPECT_FALSE(e.parent_id.has_value());

  Project p;
  EXPECT_EQ(p.title, "Quorvane Project");
  EXPECT_EQ(p.version, "0.2.0-Basic");
  EXPECT_EQ(p.author, "");
  EXPECT_EQ(p.description, "");
  EXPECT_EQ(p.priority, "Normal");
  EXPECT_EQ(p.theme, "dark");
  EXPECT_EQ(p.canvas_w, 1200);
  EXPECT_EQ(p.canvas_h, 800);
  EXPECT_TRUE(p.elements.empty());
}

TEST(Model, ElementsOwnTheirTagsAndProps) {
  GUIElement a("w1", "Button"), b("w2", "Button");
  a.tags.push_back("ui");
  a.props.set("text", "x");
  EXPECT_TRUE(b.tags.empty());
  EXPECT_TRUE(b.props.empty());
}

TEST(Model, PropsKeepInsertionOrderAndRemovedKeysGoToTheEnd) {
  GUIElement e("w1", "Button");
  e.props.set("text", "Save");
  e.props.set("command", "");
  e.props.set("text", "Other");  // keeps its place
  EXPECT_EQ(e.props.members()[0].first, "text");
  e.props.erase("text");
  e.props.set("text", "Again");
  ASSERT_EQ(e.props.size(), 2u);
  EXPECT_EQ(e.props.members()[0].first, "command");
  EXPECT_EQ(e.props.members()[1].first, "text");
}

TEST(Model, LargeObjectsKeepOrderThroughTheIndex) {
  JsonObject o;
  for (int i = 0; i < 1000; ++i) o.set("k" + std::to_string(i), i);
  o.set("k5", "changed");
  o.erase("k7");
  o.set("k7", 7);
  EXPECT_EQ(o.size(), 1000u);
  EXPECT_EQ(o.members()[5].second, JsonValue("changed"));
  EXPECT_EQ(o.members().back().first, "k7");
  EXPECT_EQ(*o.find("k999"), JsonValue(999));
  EXPECT_EQ(o.find("nope"), nullptr);
}

TEST(Model, ProjectCopiesShareNoElement) {
  Project p;
  p.elements.push_back(std::make_shared<GUIElement>("w1", "Label"));
  Project q = p;
  q.elements[0]->name = "changed";
  EXPECT_EQ(p.elements[0]->name, "");
}

// A copy carries every setting and every element field: its file is the
// original's, byte for byte.
TEST(Model, ProjectCopiesKeepEveryField) {
  Project p("Copied", "light");
  p.version = "9";
  p.author = "A";
  p.description = "D";
  p.priority = "High";
  p.canvas_w = 640;
  p.canvas_h = 480;
  auto e = std::make_shared<GUIElement>("w1", "Label");
  e->name = "n";
  e->tags = {"t"};
  e->x = 1;
  e->y = 2;
  e->w = 3;
  e->h = 4;
  e->props.set("text", "x");
  e->parent_id = "w0";
  p.elements.push_back(e);
  Project q = p;
  Project r;
  r = p;
  EXPECT_EQ(dump_project(q), dump_project(p));
  EXPECT_EQ(dump_project(r), dump_project(p));
  EXPECT_NE(dump_project(Project()), dump_project(p));
}

TEST(ModelIds, CounterFormsAndPadding) {
  reset_id_counter();
  EXPECT_EQ(new_id(), "w0001");
  EXPECT_EQ(new_id("w"), "w0002");
  std::string last;
  for (int i = 3; i <= 10000; ++i) last = new_id();
  EXPECT_EQ(last, "w10000");
  EXPECT_EQ(new_id("x"), "x10001");
}

// The help window's tables follow the rows: one template per kind, one
// schema entry per field, in file order, naming the members the file has.
TEST(Model, Tables) {
  ASSERT_EQ(WIDGET_TEMPLATES.size(), std::size(WIDGET_KINDS));
  for (size_t i = 0; i < WIDGET_TEMPLATES.size(); ++i) {
    EXPECT_EQ(WIDGET_TEMPLATES[i].type, WIDGET_KINDS[i].type);
    EXPECT_EQ(WIDGET_TEMPLATES[i].props.size(), WIDGET_KINDS[i].help_props.size());
  }
  EXPECT_TRUE(widget_kind("Frame").help_props.empty());
  EXPECT_EQ(field_description("name"), "Variable name used during Python export.");
  EXPECT_EQ(field_description("font"), "");
  EXPECT_EQ(field_description("no such key"), "");

  Project p;
  p.elements.push_back(std::make_shared<GUIElement>("w1", "Button"));
  JsonValue file = p.to_dict();
  auto names = [](const std::vector<FieldSchema>& fields) {
    std::vector<std::string> out;
    for (const FieldSchema& f : fields) out.push_back(f.name);
    return out;
  };
  auto keys = [](const JsonObject& o) {
    std::vector<std::string> out;
    for (const auto& [k, v] : o) out.push_back(k);
    return out;
  };
  EXPECT_EQ(names(PROJECT_FIELDS), keys(file.as_object()));
  EXPECT_EQ(names(ELEMENT_FIELDS), keys(file.as_object().find("elements")->as_array()[0].as_object()));
}

// Every field and property that the inspector offers is a row of one table,
// and each shows and takes back its own value: what the inspector shows of a
// field, typed in again, changes nothing.
TEST(Model, InspectorFieldsComeFromTheRows) {
  GUIElement e("w1", "Button");
  e.name = "save";
  e.tags = {"io", "main"};
  e.x = -5;
  e.props = default_props_of("Button");
  e.props.set("bg", "#102030");
  for (const InspectorField& f : INSPECTOR_FIELD_SPECS) {
    SCOPED_TRACE(std::string(f.key));
    EXPECT_TRUE(element_field(f.key) || property(f.key));
    GUIElement copy = e;
    std::string shown = inspector_text(e, f.key);
    std::optional<Affects> affects = edit_element(copy, f.key, shown);
    EXPECT_EQ(affects.has_value(), !f.place.read_only);
    EXPECT_EQ(inspector_text(copy, f.key), shown);
  }
  // Form order: ascending, each key once.
  for (size_t i = 1; i < INSPECTOR_FIELD_SPECS.size(); ++i)
    EXPECT_LT(INSPECTOR_FIELD_SPECS[i - 1].place.order, INSPECTOR_FIELD_SPECS[i].place.order);
  // Refused text changes nothing.
  EXPECT_FALSE(edit_element(e, "x", "12px"));
  EXPECT_EQ(e.x, -5);
  EXPECT_FALSE(edit_element(e, "id", "w2"));
  EXPECT_FALSE(edit_element(e, "props", "{}"));
  EXPECT_FALSE(edit_element(e, "placeholder", "hint"));
  EXPECT_EQ(e.id, "w1");
  EXPECT_EQ(edit_element(e, "x", "12"), Affects::Place);
  EXPECT_EQ(edit_element(e, "bg", ""), Affects::Restyle);
  EXPECT_FALSE(e.props.contains("bg"));
  EXPECT_EQ(edit_element(e, "command", ""), Affects::Nothing);
  EXPECT_TRUE(e.props.contains("command"));
}

// A property row that allows only some values and erases on an empty entry:
// the empty entry erases before the allowed values are looked at, so the
// value can always be cleared; any other text must be an allowed one. A file
// must bring an allowed value as well.
TEST(Model, PropertyRowsWithAllowedValues) {
  constexpr PropertySpec RELIEF{.key = "relief", .help = "Border style.", .affects = Affects::Restyle,
                                .inspector = {.order = 20}, .erase_when_empty = true,
                                .choices = one_of<"flat", "raised">};
  constexpr PropertySpec KEPT{.key = "relief", .affects = Affects::Restyle, .inspector = {.order = 20},
                              .choices = one_of<"flat", "raised">};
  struct Case {
    const PropertySpec& row;
    const char* text;
    std::optional<Affects> affects;
    const char* stored;  // null: absent
  };
  const Case cases[] = {
      {RELIEF, "raised", Affects::Restyle, "raised"}, {RELIEF, "", Affects::Restyle, nullptr},
      {RELIEF, "sunken", std::nullopt, "flat"},       {KEPT, "", std::nullopt, "flat"},
      {KEPT, "raised", Affects::Restyle, "raised"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    JsonObject props{{"relief", "flat"}};
    EXPECT_EQ(edit_property(props, c.row, c.text), c.affects);
    const JsonValue* v = props.find("relief");
    if (c.stored) EXPECT_EQ(v ? v->as_string() : "absent", c.stored);
    else EXPECT_FALSE(v);
  }
  EXPECT_EQ(choices_error(RELIEF.choices, JsonValue("flat")), "");
  EXPECT_EQ(choices_error(RELIEF.choices, JsonValue("sunken")), "not one of flat, raised: \"sunken\"");
  EXPECT_EQ(choices_error(RELIEF.choices, JsonValue(3)), "not one of flat, raised: 3");
  EXPECT_EQ(choices_error(RELIEF.choices, JsonValue(JsonArray{"flat"})), "not one of flat, raised: an array");
  EXPECT_EQ(choices_error(Choices{}, JsonValue(3)), "");
  // The help lists the row's values; a row without values keeps its help as
  // it stands.
  EXPECT_EQ(help_with_choices(RELIEF.help, RELIEF.choices), "Border style. One of: flat, raised.");
  EXPECT_EQ(help_with_choices("", KEPT.choices), "One of: flat, raised.");
  EXPECT_EQ(help_with_choices(RELIEF.help, Choices{}), "Border style.");
}
