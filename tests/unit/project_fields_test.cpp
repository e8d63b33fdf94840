// The project fields' rows: what the properties dialog offers and the least
// size it stores are the dialog's own; a project file may hold other values,
// and such a project opens and keeps them.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string_view>
#include <vector>

#include "core/project/io_project.h"
#include "core/project/field_rows.h"
#include "core/project/model.h"

using namespace quorvane;

TEST(ProjectFields, TheDialogsBoundsAndChoicesDoNotStopAFileFromOpening) {
  const Project p =
      load_project_from_bytes(R"({"priority": "Urgent", "canvas_w": 0, "canvas_h": -5, "elements": []})");
  EXPECT_EQ(p.priority, "Urgent");
  EXPECT_EQ(p.canvas_w, 0);
  EXPECT_EQ(p.canvas_h, -5);
  // The same rows tell the dialog to refuse the sizes and not to offer the
  // priority.
  std::vector<std::string_view> below;
  for (const ProjectFieldSpec& f : PROJECT_FIELD_SPECS) {
    if (below_lower_bound(f, p)) below.push_back(f.name);
    if (f.name == "priority") EXPECT_FALSE(f.choices.allows(p.priority));
  }
  EXPECT_EQ(below, (std::vector<std::string_view>{"canvas_w", "canvas_h"}));
  EXPECT_EQ(std::count_if(std::begin(PROJECT_FIELD_SPECS), std::end(PROJECT_FIELD_SPECS),
                          [&](const ProjectFieldSpec& f) { return below_lower_bound(f, Project()); }),
            0);
}
