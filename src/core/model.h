// What a design is: elements, the project that holds them, element ids, and
// the fixed tables that the help window and the inspector display.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/widget_kinds.h"

namespace quorvane {

// One placed widget. Integer fields are 32-bit: values outside that range are
// refused where they enter (file, inspector, dialog), never wrapped.
struct GUIElement {
  std::string id;
  std::string type;
  std::string name;
  std::vector<std::string> tags;
  int32_t x = 20;
  int32_t y = 20;
  int32_t w = 120;
  int32_t h = 32;
  JsonObject props;
  std::optional<std::string> parent_id;

  GUIElement(std::string id_, std::string type_) : id(std::move(id_)), type(std::move(type_)) {}
};

// Elements are shared by pointer so that a reference held by the inspector or
// the surface stays valid while the list around it changes.
using ElementPtr = std::shared_ptr<GUIElement>;

struct Project {
  std::string title = "Quorvane Project";
  std::string version = "0.2.0-Basic";
  std::string author;
  std::string description;
  std::string priority = "Normal";
  std::string theme = "dark";
  int32_t canvas_w = 1200;
  int32_t canvas_h = 800;
  std::vector<ElementPtr> elements;

  Project() = default;
  Project(std::string title_, std::string theme_) : title(std::move(title_)), theme(std::move(theme_)) {}
  // Copies share no element with the original.
  Project(const Project& o);
  Project& operator=(const Project& o);
  Project(Project&&) noexcept = default;
  Project& operator=(Project&&) noexcept = default;

  // The project file's JSON object (io_project.cpp).
  JsonValue to_dict() const;
  // A new project from a parsed project file; throws std::runtime_error with
  // a message naming the member (and the element's index and id) that failed.
  static Project from_dict(const JsonValue& value);
};

// Next id from the process-wide counter: prefix + at least four digits.
std::string new_id(std::string_view prefix = "w");

// Field schemas, printed by the help window. A field without a plain default
// has no default_text.
struct FieldSchema {
  std::string name;
  std::string type_text;
  std::optional<std::string> default_text;
};
extern const std::vector<FieldSchema> ELEMENT_FIELDS;
extern const std::vector<FieldSchema> PROJECT_FIELDS;

// The properties a newly placed element of a type starts with.
JsonObject default_props_of(std::string_view type);

// The help window's widget templates, one per row of WIDGET_KINDS.
struct WidgetTemplate {
  std::string type;
  std::string description;
  std::vector<std::pair<std::string, std::string>> props;
};
extern const std::vector<WidgetTemplate> WIDGET_TEMPLATES;

// Inspector field help, in table order.
extern const std::vector<std::pair<std::string, std::string>> FIELD_DESCRIPTIONS;
// The help text of a field key, or "" when the table has none.
std::string field_description(std::string_view key);

}  // namespace quorvane
