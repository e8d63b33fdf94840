// The rows of an element's and a project's fields (see "fields as data" in
// model.h). Included by the files that read the rows, and by no header, so
// that a change to one row rebuilds only those.
#pragma once

#include <array>

#include "core/model.h"

namespace quorvane {

struct ElementFieldSpec {
  std::string_view name{};
  FieldSlot<GUIElement> field{};
  std::string_view schema_type{};  // as the help window prints it
  bool schema_default = false;     // the help window shows the default
  bool required = false;           // an element in a file must have it
  std::string_view help{};         // the inspector's field help
  Affects affects = Affects::Nothing;
  InspectorPlace inspector{};
  Choices choices{};
};

// In file order.
inline constexpr ElementFieldSpec ELEMENT_FIELD_SPECS[] = {
    {.name = "id", .field = member<&GUIElement::id>, .schema_type = "str", .required = true,
     .inspector = {.order = 1, .read_only = true}},
    {.name = "type", .field = member<&GUIElement::type>, .schema_type = "str", .required = true,
     .inspector = {.order = 2, .read_only = true}},
    {.name = "name", .field = member<&GUIElement::name>, .schema_type = "str", .schema_default = true,
     .help = "Variable name used during Python export.", .inspector = {.order = 3}},
    {.name = "tags", .field = member<&GUIElement::tags>, .schema_type = "List[str]",
     .help = "Comma-separated semantic tags for grouping and AI context.", .inspector = {.order = 4}},
    {.name = "x", .field = member<&GUIElement::x>, .schema_type = "int", .schema_default = true,
     .help = "Horizontal position in pixels.", .affects = Affects::Place, .inspector = {.order = 6}},
    {.name = "y", .field = member<&GUIElement::y>, .schema_type = "int", .schema_default = true,
     .help = "Vertical position in pixels.", .affects = Affects::Place, .inspector = {.order = 7}},
    {.name = "w", .field = member<&GUIElement::w>, .schema_type = "int", .schema_default = true,
     .help = "Width in pixels.", .affects = Affects::Place, .inspector = {.order = 8}},
    {.name = "h", .field = member<&GUIElement::h>, .schema_type = "int", .schema_default = true,
     .help = "Height in pixels.", .affects = Affects::Place, .inspector = {.order = 9, .separator_after = true}},
    {.name = "props", .field = member<&GUIElement::props>, .schema_type = "Dict[str, Any]"},
    {.name = "parent_id", .field = member<&GUIElement::parent_id>, .schema_type = "Optional[str]",
     .schema_default = true},
};

struct ProjectFieldSpec {
  std::string_view name{};
  FieldSlot<Project> field{};
  std::string_view schema_type{};
  bool schema_default = false;
  // A field missing from a file reads as this text; empty: as the default.
  std::string_view missing_from_file{};
  // The element list: the project file streams it element by element.
  bool elements = false;
};

// In file order.
inline constexpr ProjectFieldSpec PROJECT_FIELD_SPECS[] = {
    {.name = "title", .field = member<&Project::title>, .schema_type = "str", .schema_default = true},
    // Files from before versions were written.
    {.name = "version", .field = member<&Project::version>, .schema_type = "str", .schema_default = true,
     .missing_from_file = "0.1.0"},
    {.name = "author", .field = member<&Project::author>, .schema_type = "str", .schema_default = true},
    {.name = "description", .field = member<&Project::description>, .schema_type = "str",
     .schema_default = true},
    {.name = "priority", .field = member<&Project::priority>, .schema_type = "str", .schema_default = true},
    {.name = "theme", .field = member<&Project::theme>, .schema_type = "str", .schema_default = true},
    {.name = "canvas_w", .field = member<&Project::canvas_w>, .schema_type = "int", .schema_default = true},
    {.name = "canvas_h", .field = member<&Project::canvas_h>, .schema_type = "int", .schema_default = true},
    {.name = "elements", .field = member<&Project::elements>, .schema_type = "List[GUIElement]",
     .elements = true},
};

// The element field of each row of PROPERTIES, or null (properties.cpp).
extern const std::array<const ElementFieldSpec*, PROPERTY_COUNT> PROPERTY_FIELDS;

}  // namespace quorvane
