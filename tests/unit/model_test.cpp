#include <gtest/gtest.h>

#include "core/io_project.h"
#include "core/model.h"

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

TEST(Model, Tables) {
  ASSERT_EQ(WIDGET_TEMPLATES.size(), 7u);
  EXPECT_EQ(WIDGET_TEMPLATES[4].type, "Frame");
  EXPECT_TRUE(WIDGET_TEMPLATES[4].props.empty());
  EXPECT_EQ(field_description("name"), "Variable name used during Python export.");
  EXPECT_EQ(field_description("font"), "");
  EXPECT_EQ(ELEMENT_FIELDS.size(), 10u);
  EXPECT_EQ(PROJECT_FIELDS.size(), 9u);
}
