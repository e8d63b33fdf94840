// Byte-exact JSON context documents as written by dump_json (indent 2,
// ASCII-only output, no final line feed).
#include <gtest/gtest.h>

#include <string>

#include "core/export/context_export.h"
#include "core/json/json.h"
#include "core/project/model.h"

using namespace quorvane;

// Empty arrays are written as [] on one line, while a filled object opens over several. The raw
// string ends right at the closing brace, so a line feed added at the end would fail the test.
TEST(ContextJsonText, EmptyProject) {
  EXPECT_EQ(dump_json(gpt_json_context(Project())), R"({
  "project": {
    "name": "Quorvane Project",
    "author": "",
    "priority": "Normal",
    "canvas": {
      "width": 1200,
      "height": 800
    }
  },
  "widgets": [],
  "events": []
})");
}

TEST(ContextJsonText, WidgetsPropertiesAndEvents) {
  Project p;
  p.title = "Demo";
  // In this ordinary literal the escape is compiled into the letter itself; in the raw string
  // below the same six characters stay as written, which is the ASCII escape the output must hold.
  p.author = "Zo\u00eb";
  p.priority = "High";
  p.canvas_w = 640;
  p.canvas_h = 480;
  auto save = std::make_shared<GUIElement>("w0001", "Button");
  save->name = "Save btn";
  save->x = 10;
  save->y = 20;
  save->tags = {"io", "main"};
  auto label = std::make_shared<GUIElement>("w0002", "Label");
  label->x = 50;
  label->y = 80;
  label->props.set("text", "Hi \u2192 there");
  label->props.set("command", "x");
  // Position and size are never set here, so the expected 20, 20 and 120 by 32 are the element's
  // defaults.
  auto odd = std::make_shared<GUIElement>("w0003", "Button");
  // A command that is an array is copied into "events" as a nested array, next to the plain string
  // of the first Button. The text form would throw for this project.
  odd->props.set("command", JsonArray{1, JsonObject{{"a", nullptr}}});
  odd->props.set("n", 2.5);
  odd->props.set("ok", true);
  // The order of this list decides the order of both "widgets" and "events"; the Label has a
  // command too but adds no event.
  p.elements = {save, label, odd};

  EXPECT_EQ(dump_json(gpt_json_context(p)), R"({
  "project": {
    "name": "Demo",
    "author": "Zo\u00eb",
    "priority": "High",
    "canvas": {
      "width": 640,
      "height": 480
    }
  },
  "widgets": [
    {
      "id": "w0001",
      "name": "Save btn",
      "type": "Button",
      "position": {
        "x": 10,
        "y": 20,
        "width": 120,
        "height": 32
      },
      "tags": [
        "io",
        "main"
      ],
      "properties": {}
    },
    {
      "id": "w0002",
      "name": "",
      "type": "Label",
      "position": {
        "x": 50,
        "y": 80,
        "width": 120,
        "height": 32
      },
      "tags": [],
      "properties": {
        "text": "Hi \u2192 there",
        "command": "x"
      }
    },
    {
      "id": "w0003",
      "name": "",
      "type": "Button",
      "position": {
        "x": 20,
        "y": 20,
        "width": 120,
        "height": 32
      },
      "tags": [],
      "properties": {
        "command": [
          1,
          {
            "a": null
          }
        ],
        "n": 2.5,
        "ok": true
      }
    }
  ],
  "events": [
    "on_Save btn",
    [
      1,
      {
        "a": null
      }
    ]
  ]
})");
}
