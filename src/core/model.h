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

// ---- fields as data ----------------------------------------------------------
// One row per field of an element and of a project decides how the project
// file reads and writes it, how the record is copied, and what the help
// window's schema says. A field's default is its member initializer above.

enum class FieldKind : uint8_t {
  Text,          // std::string
  OptionalText,  // std::optional<std::string>; null in the file when absent
  WholeNumber,   // int32_t; refused outside 32 bits, never wrapped
  Tags,          // std::vector<std::string>
  Properties,    // JsonObject
  Elements,      // the project's element list
};

struct ElementFieldSpec {
  std::string_view name;
  FieldKind kind;
  std::string_view schema_type;  // as the help window prints it
  bool schema_default;           // the help window shows the default
  bool required;                 // an element in a file must have it
  std::string GUIElement::*text = nullptr;
  int32_t GUIElement::*number = nullptr;
  std::vector<std::string> GUIElement::*tags = nullptr;
  JsonObject GUIElement::*props = nullptr;
  std::optional<std::string> GUIElement::*optional_text = nullptr;
};

// In file order.
inline constexpr ElementFieldSpec ELEMENT_FIELD_SPECS[] = {
    {"id", FieldKind::Text, "str", false, true, &GUIElement::id},
    {"type", FieldKind::Text, "str", false, true, &GUIElement::type},
    {"name", FieldKind::Text, "str", true, false, &GUIElement::name},
    {"tags", FieldKind::Tags, "List[str]", false, false, nullptr, nullptr, &GUIElement::tags},
    {"x", FieldKind::WholeNumber, "int", true, false, nullptr, &GUIElement::x},
    {"y", FieldKind::WholeNumber, "int", true, false, nullptr, &GUIElement::y},
    {"w", FieldKind::WholeNumber, "int", true, false, nullptr, &GUIElement::w},
    {"h", FieldKind::WholeNumber, "int", true, false, nullptr, &GUIElement::h},
    {"props", FieldKind::Properties, "Dict[str, Any]", false, false, nullptr, nullptr, nullptr, &GUIElement::props},
    {"parent_id", FieldKind::OptionalText, "Optional[str]", true, false, nullptr, nullptr, nullptr, nullptr,
     &GUIElement::parent_id},
};

struct ProjectFieldSpec {
  std::string_view name;
  FieldKind kind;
  std::string_view schema_type;
  bool schema_default;
  // A text field missing from a file reads as this; nullptr: as the default.
  const char* missing_from_file = nullptr;
  std::string Project::*text = nullptr;
  int32_t Project::*number = nullptr;
};

// In file order.
inline constexpr ProjectFieldSpec PROJECT_FIELD_SPECS[] = {
    {"title", FieldKind::Text, "str", true, nullptr, &Project::title},
    // Files from before versions were written.
    {"version", FieldKind::Text, "str", true, "0.1.0", &Project::version},
    {"author", FieldKind::Text, "str", true, nullptr, &Project::author},
    {"description", FieldKind::Text, "str", true, nullptr, &Project::description},
    {"priority", FieldKind::Text, "str", true, nullptr, &Project::priority},
    {"theme", FieldKind::Text, "str", true, nullptr, &Project::theme},
    {"canvas_w", FieldKind::WholeNumber, "int", true, nullptr, nullptr, &Project::canvas_w},
    {"canvas_h", FieldKind::WholeNumber, "int", true, nullptr, nullptr, &Project::canvas_h},
    {"elements", FieldKind::Elements, "List[GUIElement]", false},
};

// What the inspector offers: element fields by name, the rest properties.
struct InspectorFieldSpec {
  std::string_view key;
  bool read_only = false;         // shown, never changed
  bool separator_after = false;   // a rule below it in the form
  bool erase_when_empty = false;  // a property that an empty entry removes
  bool shown_live = false;        // a property the live widget shows
};

// In form order.
inline constexpr InspectorFieldSpec INSPECTOR_FIELD_SPECS[] = {
    {"id", true},     {"type", true},   {"name"},         {"tags"},
    {"command", false, true},
    {"x"},            {"y"},            {"w"},            {"h", false, true},
    {"text", false, false, true, true}, {"bg", false, false, true, true},
    {"fg", false, false, true, true},   {"font", false, false, true, true},
};

// The element field of a name, or null (a property).
const ElementFieldSpec* element_field(std::string_view name);

// What the inspector shows for a key: a text field as it is, a number in
// decimal, tags joined by ", ", a property in its readable form ("" when
// absent).
std::string inspector_text(const GUIElement& e, std::string_view key);

// Field schemas, printed by the help window, made from the tables above. A
// field without a plain default has no default_text.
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

// Starts the id counter again from 1, so that the next new_id() is "w0001":
// each test begins as a fresh program would.
void reset_id_counter();

}  // namespace quorvane
