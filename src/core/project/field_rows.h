// The rows of an element's and a project's fields (see "fields as data" in
// model.h). Included by the files that read the rows, and by no header, so
// that a change to one row rebuilds only those.
#pragma once

#include <array>

#include "core/project/model.h"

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

// A project field's place in the Project Properties dialog; order 0: not
// there. A field with allowed values is a read-only combobox, one with
// `lines` a text area of that height, any other a one-line entry.
struct DialogPlace {
  int order = 0;
  std::string_view label{};
  std::string_view widget{};  // the name of its field's window in the dialog
  int lines = 0;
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
  DialogPlace dialog{};
  // The values the dialog offers; a file may hold any other, which the
  // dialog shows and keeps until the user picks one of these.
  Choices choices{};
  // The least whole number the dialog stores. A file may hold less: such a
  // project still opens (the exports refuse what they cannot write).
  std::optional<int32_t> at_least{};
};

// In file order.
inline constexpr ProjectFieldSpec PROJECT_FIELD_SPECS[] = {
    {.name = "title", .field = member<&Project::title>, .schema_type = "str", .schema_default = true,
     .dialog = {.order = 1, .label = "Project Name", .widget = "title"}},
    // Files from before versions were written.
    {.name = "version", .field = member<&Project::version>, .schema_type = "str", .schema_default = true,
     .missing_from_file = "0.1.0"},
    {.name = "author", .field = member<&Project::author>, .schema_type = "str", .schema_default = true,
     .dialog = {.order = 2, .label = "Author", .widget = "author"}},
    {.name = "description", .field = member<&Project::description>, .schema_type = "str",
     .schema_default = true, .dialog = {.order = 6, .label = "Description", .widget = "description", .lines = 4}},
    {.name = "priority", .field = member<&Project::priority>, .schema_type = "str", .schema_default = true,
     .dialog = {.order = 5, .label = "Priority", .widget = "priority"}, .choices = one_of<"Low", "Normal", "High", "Critical">},
    {.name = "theme", .field = member<&Project::theme>, .schema_type = "str", .schema_default = true},
    // No window can be 0 or fewer pixels wide: the exported script would
    // fail on its geometry.
    {.name = "canvas_w", .field = member<&Project::canvas_w>, .schema_type = "int", .schema_default = true,
     .dialog = {.order = 3, .label = "Width", .widget = "width"}, .at_least = 1},
    {.name = "canvas_h", .field = member<&Project::canvas_h>, .schema_type = "int", .schema_default = true,
     .dialog = {.order = 4, .label = "Height", .widget = "height"}, .at_least = 1},
    {.name = "elements", .field = member<&Project::elements>, .schema_type = "List[GUIElement]",
     .elements = true},
};

// Whether the whole-number field f of p lies below its row's lower bound.
inline bool below_lower_bound(const ProjectFieldSpec& f, const Project& p) {
  return f.at_least && f.field.ops == &FieldKind<int32_t>::ops &&
         *static_cast<const int32_t*>(f.field.at_const(p)) < *f.at_least;
}

// The element field of each row of PROPERTIES, or null (properties.cpp).
extern const std::span<const ElementFieldSpec* const> PROPERTY_FIELDS;

}  // namespace quorvane
