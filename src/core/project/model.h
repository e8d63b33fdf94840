// What a design is: elements, the project that holds them, element ids, and
// the fixed tables that the help window and the inspector display.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"
#include "core/project/properties.h"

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
  size_t (*kept_bytes)(const void* value);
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

struct ElementFieldSpec;
struct ProjectFieldSpec;

// What an element keeps in memory, by JsonCosts: its record, its place in the
// project's list and in the loader's id check, and each field's own cost.
size_t element_held_bytes(const GUIElement& e);

// The allowed values as a reader sees them: "flat, raised".
std::string choices_text(const Choices& choices);

// Why v is not one of the allowed values, or "" when it is (or when any
// value is allowed).
std::string choices_error(const Choices& choices, const JsonValue& v);

// A row's help text followed by its allowed values, when it has any, so
// that the help never spells the values a second time.
std::string help_with_choices(std::string_view help, const Choices& choices);

// The element field of a name, or null (a property).
const ElementFieldSpec* element_field(std::string_view name);

// What the inspector offers, in form order: the element fields and the
// properties whose rows give them an inspector place.
struct InspectorField {
  std::string_view key;
  InspectorPlace place;
};

// In form order (properties.cpp).
extern const std::span<const InspectorField> INSPECTOR_FIELD_SPECS;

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

// The help window's widget templates, one per widget kind.
struct WidgetTemplate {
  std::string type;
  std::string description;
  std::vector<std::pair<std::string, std::string>> props;
};
extern const std::vector<WidgetTemplate> WIDGET_TEMPLATES;

// The help text of a field or property key with its allowed values, or ""
// when its row has neither.
std::string field_description(std::string_view key);

// The inspector's help on a key of e: the key's own help, followed by a note
// when e holds a value for a property that its kind does not take (the value
// stays stored, yet the kind shows nothing of it).
std::string element_field_help(const GUIElement& e, std::string_view key);

// Starts the id counter again from 1, so that the next new_id() is "w0001":
// each test begins as a fresh program would.
void reset_id_counter();

}  // namespace quorvane
