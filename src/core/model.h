// What a design is: elements, the project that holds them, element ids, and
// the fixed tables that the help window and the inspector display.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/properties.h"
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
// file reads and writes it, how the record is copied, what the inspector
// shows and takes, what an edit changes on the live widget, and what the
// help window's schema says. A field's default is its member initializer
// above. Each kind of field has its operations written once
// (field_kinds.cpp); no other code looks at a field's kind.

class JsonReader;
class JsonWriter;

// The operations of one kind of field. `value` is the member that a row
// names, of the kind's own type.
struct FieldOps {
  // A member of a project file into value, read from r, where the member's
  // value comes next at nesting depth `depth`: "" when it reads, else why not
  // ("not a string: 12"). The value sets the field whole, whatever it held
  // before; it is consumed whole either way.
  std::string (*read)(JsonReader& r, int depth, void* value);
  void (*write)(JsonWriter& w, const void* value);
  // The inspector's text of the value.
  std::string (*show)(const void* value);
  // Typed text into value; false, and value unchanged, when the text is
  // refused. Null: the kind cannot be typed.
  bool (*parse)(std::string_view text, void* value);
  // The help window's default of a fresh value; nullopt: no plain default.
  std::optional<std::string> (*default_text)(const void* value);
  void (*copy)(void* to, const void* from);
  // What the value keeps in memory besides the record's own member, by
  // JsonCosts.
  size_t (*held)(const void* value);
};

// The kinds of field; FieldKind<T>::ops are the operations of a member of type T.
template <class T>
struct FieldKind;
template <>
struct FieldKind<std::string> { static const FieldOps ops; };                 // text
template <>
struct FieldKind<std::optional<std::string>> { static const FieldOps ops; };  // null in the file when absent
template <>
struct FieldKind<int32_t> { static const FieldOps ops; };  // refused outside 32 bits, never wrapped
template <>
struct FieldKind<std::vector<std::string>> { static const FieldOps ops; };  // tags: typed comma-separated
template <>
struct FieldKind<JsonObject> { static const FieldOps ops; };                // properties
template <>
struct FieldKind<std::vector<ElementPtr>> { static const FieldOps ops; };   // elements, copied deep

// Where a row's value lives in its record, and the operations of its kind.
template <class Record>
struct FieldSlot {
  const FieldOps* ops = nullptr;
  void* (*at)(Record&) = nullptr;
  const void* (*at_const)(const Record&) = nullptr;
};

template <class T>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
  using Record = R;
  using Type = T;
};

// The slot of a member: `member<&GUIElement::x>`.
template <auto M>
inline constexpr FieldSlot<typename MemberOf<decltype(M)>::Record> member = {
    &FieldKind<typename MemberOf<decltype(M)>::Type>::ops,
    [](typename MemberOf<decltype(M)>::Record& r) -> void* { return &(r.*M); },
    [](const typename MemberOf<decltype(M)>::Record& r) -> const void* { return &(r.*M); },
};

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
     .dialog = {.order = 5, .label = "Priority", .widget = "priority"}, .choices = {{"Low", "Normal", "High", "Critical"}}},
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

// What an element keeps in memory, by JsonCosts: its record, its place in the
// project's list and in the loader's id check, and each field's own cost.
size_t element_held_bytes(const GUIElement& e);

// Why v is not one of the allowed values, or "" when it is (or when any
// value is allowed).
std::string choices_error(const Choices& choices, const JsonValue& v);

// The element field of a name, or null (a property).
const ElementFieldSpec* element_field(std::string_view name);

// What the inspector offers, in form order: the element fields and the
// properties whose rows give them an inspector place.
struct InspectorField {
  std::string_view key;
  InspectorPlace place;
};

constexpr size_t inspector_field_count() {
  size_t n = 0;
  for (const ElementFieldSpec& f : ELEMENT_FIELD_SPECS) n += f.inspector.order ? 1 : 0;
  for (const PropertySpec& p : PROPERTIES) n += p.inspector.order ? 1 : 0;
  return n;
}

// Constant, so that other tables made at start-up can read it.
inline constexpr std::array<InspectorField, inspector_field_count()> INSPECTOR_FIELD_SPECS = [] {
  std::array<InspectorField, inspector_field_count()> out{};
  size_t n = 0;
  for (const ElementFieldSpec& f : ELEMENT_FIELD_SPECS)
    if (f.inspector.order) out[n++] = {f.name, f.inspector};
  for (const PropertySpec& p : PROPERTIES)
    if (p.inspector.order) out[n++] = {p.key, p.inspector};
  std::sort(out.begin(), out.end(),
            [](const InspectorField& a, const InspectorField& b) { return a.place.order < b.place.order; });
  return out;
}();

// What the inspector shows for a key: a field as its kind shows it, a
// property in its readable form ("" when absent).
std::string inspector_text(const GUIElement& e, std::string_view key);

// Applies the inspector's typed text to the field or property `key` of e, by
// the rules of its row. Gives what the edit changes on the live widget, or
// nullopt when nothing changed: a key the inspector does not offer, a field
// shown only, or text that the field refuses.
std::optional<Affects> edit_element(GUIElement& e, std::string_view key, std::string_view text);

// The inspector's typed text of property p into props, by the rules of its
// row: an empty text erases a row that says so (whatever values it allows),
// any other text must be one it allows. Gives what the edit changes on the
// live widget, or nullopt when the text is refused.
std::optional<Affects> edit_property(JsonObject& props, const PropertySpec& p, std::string_view text);

// The value of a property of e: its entry in e.props, or null when absent;
// a property that is also an element field (a field whose row and a property
// row share the name) is the field's inspector text, put in `field`.
const JsonValue* property_value(const GUIElement& e, const PropertySpec& p, JsonValue& field);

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

// The help text of a field or property key, or "" when its row has none.
std::string field_description(std::string_view key);

// Starts the id counter again from 1, so that the next new_id() is "w0001":
// each test begins as a fresh program would.
void reset_id_counter();

}  // namespace quorvane
