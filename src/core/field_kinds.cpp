// The field engine: each kind of field's operations, written once, and the
// functions that run a row's operations for the inspector and its edits.
#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>

#include "core/field_rows.h"
#include "core/json.h"
#include "core/model.h"
#include "core/text_rules.h"
#include "core/value_text.h"

namespace quorvane {

namespace {

// The cast is unchecked: the row's operations see fields only as void pointers, so each kind must
// name exactly the type its field has. A wrong T compiles and is undefined behaviour at run time.
template <class T>
T& as(void* p) {
  return *static_cast<T*>(p);
}
template <class T>
const T& as(const void* p) {
  return *static_cast<const T*>(p);
}

template <class T>
void copy_value(void* to, const void* from) {
  as<T>(to) = as<T>(from);
}

// nullopt says that a kind has no default text at all, which differs from a default that is the
// empty text, as a string field can have.
std::optional<std::string> no_default(const void*) { return std::nullopt; }
std::string shows_nothing(const void*) { return ""; }

// ---- text

std::string read_text(JsonValue& v, void* value) {
  if (!v.is_string()) return "not a string: " + describe_value(v);
  // The text is moved out, so the JSON value is used up by a successful read; a refused one is
  // still whole for the message.
  as<std::string>(value) = std::move(v).take_string();
  return "";
}

// ---- whole numbers: a JSON number, a decimal text or a boolean; refused
// outside 32 bits, never wrapped.

std::string read_whole_number(JsonValue& v, void* value) {
  // Success rests on n alone; range only chooses between the two error wordings.
  bool range = false;
  std::optional<int32_t> n;
  switch (v.kind()) {
    case JsonValue::Kind::Int:
      range = v.as_int() < INT32_MIN || v.as_int() > INT32_MAX;
      if (!range) n = static_cast<int32_t>(v.as_int());
      break;
    case JsonValue::Kind::BigInt:
      range = true;
      break;
    case JsonValue::Kind::Double: {
      double d = v.as_double();
      // NaN and the infinities must leave before the cast, which is undefined for them; they are
      // reported as not whole numbers.
      if (!std::isfinite(d)) break;
      // The fraction is cut toward zero before the range test: 3.7 gives 3, -3.7 gives -3, and
      // 2147483647.5 still fits.
      double t = std::trunc(d);
      range = t < -2147483648.0 || t > 2147483647.0;
      if (!range) n = static_cast<int32_t>(t);
      break;
    }
    case JsonValue::Kind::String: n = parse_whole_number(v.as_string()); break;
    case JsonValue::Kind::Bool: n = v.as_bool() ? 1 : 0; break;
    default: break;
  }
  if (!n) return std::string(range ? "out of the 32-bit range: " : "not a whole number: ") + describe_value(v);
  as<int32_t>(value) = *n;
  return "";
}

// ---- tags

std::string read_tags(JsonValue& v, void* value) {
  if (!v.is_array()) return "not an array: " + describe_value(v);
  JsonArray& items = v.as_array();
  // All items are checked before the first is moved, so one bad item leaves both the array and the
  // old tags as they were.
  for (size_t k = 0; k < items.size(); ++k)
    if (!items[k].is_string()) return "item " + std::to_string(k) + " is not a string: " + describe_value(items[k]);
  std::vector<std::string>& tags = as<std::vector<std::string>>(value);
  tags.clear();
  tags.reserve(items.size());
  for (JsonValue& item : items) tags.push_back(std::move(item).take_string());
  return "";
}

// parse_tags reads this text back to the same list as long as the tags are stripped, not empty and
// free of commas.
std::string show_tags(const void* value) {
  const auto& tags = as<std::vector<std::string>>(value);
  std::string out;
  for (size_t i = 0; i < tags.size(); ++i) {
    if (i) out += ", ";
    out += tags[i];
  }
  return out;
}

// Comma-separated; each tag stripped, empty ones dropped.
bool parse_tags(std::string_view text, void* value) {
  std::vector<std::string> tags;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    // After a trailing comma start equals the text's size, which substr accepts and answers with
    // an empty piece. So "a, ,b," gives "a" and "b", and an empty text gives no tags.
    std::string piece = strip(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (!piece.empty()) tags.push_back(std::move(piece));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  as<std::vector<std::string>>(value) = std::move(tags);
  // No text is refused; one without any tag clears the list.
  return true;
}

}  // namespace

const FieldOps FieldKind<std::string>::ops = {
    .read = read_text,
    .write = [](JsonWriter& w, const void* value) { w.string(as<std::string>(value)); },
    .show = [](const void* value) { return as<std::string>(value); },
    .parse = [](std::string_view text, void* value) {
      as<std::string>(value) = std::string(text);
      return true;
    },
    .default_text = [](const void* value) -> std::optional<std::string> { return as<std::string>(value); },
    .copy = copy_value<std::string>,
};

// Without a parse function this kind can't be edited as text: edit_element refuses it.
const FieldOps FieldKind<std::optional<std::string>>::ops = {
    .read = [](JsonValue& v, void* value) -> std::string {
      // null counts as a successful read but assigns nothing, so the field keeps the value it had
      // before.
      if (v.is_null()) return "";
      std::string text;
      // Reading into a local first keeps the field unchanged when the value is not a string.
      std::string error = read_text(v, &text);
      if (error.empty()) as<std::optional<std::string>>(value) = std::move(text);
      return error;
    },
    .write = [](JsonWriter& w, const void* value) {
      if (const auto& v = as<std::optional<std::string>>(value)) w.string(*v);
      else w.null();
    },
    .show = shows_nothing,
    .parse = nullptr,
    .default_text = [](const void*) -> std::optional<std::string> { return "None"; },
    .copy = copy_value<std::optional<std::string>>,
};

const FieldOps FieldKind<int32_t>::ops = {
    .read = read_whole_number,
    .write = [](JsonWriter& w, const void* value) { w.integer(as<int32_t>(value)); },
    .show = [](const void* value) { return std::to_string(as<int32_t>(value)); },
    .parse = [](std::string_view text, void* value) {
      auto n = parse_whole_number(text);
      if (n) as<int32_t>(value) = *n;
      return n.has_value();
    },
    .default_text = [](const void* value) -> std::optional<std::string> { return std::to_string(as<int32_t>(value)); },
    .copy = copy_value<int32_t>,
};

const FieldOps FieldKind<std::vector<std::string>>::ops = {
    .read = read_tags,
    .write = [](JsonWriter& w, const void* value) {
      w.begin_array();
      for (const std::string& t : as<std::vector<std::string>>(value)) w.string(t);
      w.end_array();
    },
    .show = show_tags,
    .parse = parse_tags,
    .default_text = no_default,
    .copy = copy_value<std::vector<std::string>>,
};

const FieldOps FieldKind<JsonObject>::ops = {
    .read = [](JsonValue& v, void* value) -> std::string {
      if (!v.is_object()) return "not an object: " + describe_value(v);
      as<JsonObject>(value) = std::move(v.as_object());
      return "";
    },
    .write = [](JsonWriter& w, const void* value) {
      w.begin_object();
      for (const auto& [k, v] : as<JsonObject>(value)) {
        w.key(k);
        w.value(v);
      }
      w.end_object();
    },
    .show = shows_nothing,
    .parse = nullptr,
    .default_text = no_default,
    .copy = copy_value<JsonObject>,
};

// The element list is streamed by the project file (io_project.cpp); here it
// is only copied, deep, so that copies of a project share no element.
const FieldOps FieldKind<std::vector<ElementPtr>>::ops = {
    .read = [](JsonValue&, void*) -> std::string { return "read element by element"; },
    .write = [](JsonWriter& w, const void*) { w.null(); },
    .show = shows_nothing,
    .parse = nullptr,
    .default_text = no_default,
    .copy = [](void* to, const void* from) {
      // to and from must be different lists, as out is emptied before in is read.
      auto& out = as<std::vector<ElementPtr>>(to);
      const auto& in = as<std::vector<ElementPtr>>(from);
      out.clear();
      out.reserve(in.size());
      // Each element is dereferenced, so the list must hold no null pointers.
      for (const ElementPtr& e : in) out.push_back(std::make_shared<GUIElement>(*e));
    },
};

// ---- the rows at work

const ElementFieldSpec* element_field(std::string_view name) {
  for (const ElementFieldSpec& f : ELEMENT_FIELD_SPECS)
    if (f.name == name) return &f;
  return nullptr;
}

// Fields of the element win over properties: a property with a field's name is never looked up
// here. A property that is not set shows as empty text.
std::string inspector_text(const GUIElement& e, std::string_view key) {
  if (const ElementFieldSpec* f = element_field(key)) return f->field.ops->show(f->field.at_const(e));
  const JsonValue* v = e.props.find(key);
  return v ? value_text(*v) : std::string();
}

// nullopt means the edit was refused and the element is unchanged; otherwise the result is what
// the row says the edit affects.
std::optional<Affects> edit_element(GUIElement& e, std::string_view key, std::string_view text) {
  if (const ElementFieldSpec* f = element_field(key)) {
    if (!f->inspector.order || f->inspector.read_only || !f->field.ops->parse) return std::nullopt;
    // The choices are tested first because parse already writes into the element when it succeeds.
    if (!f->choices.allows(text) || !f->field.ops->parse(text, f->field.at(e))) return std::nullopt;
    return f->affects;
  }
  // A key without a property row is refused, although inspector_text shows such a property when
  // the element has it.
  const PropertySpec* p = property(key);
  if (!p || !p->inspector.order || p->inspector.read_only || !p->choices.allows(text)) return std::nullopt;
  // Clearing the text removes the key only for rows that ask for it; others store "". The value is
  // stored as text, so "12" does not become a number.
  if (text.empty() && p->erase_when_empty) e.props.erase(key);
  else e.props.set(std::string(key), std::string(text));
  return p->affects;
}

// The result points either into the element's properties or at field, which the caller provides,
// so it is valid only while that owner lives and is unchanged. It is null for a property that is
// not set.
const JsonValue* property_value(const GUIElement& e, const PropertySpec& p, JsonValue& field) {
  const PropertySpec* rows = PROPERTIES.data();
  // p may lie outside the table, and the built-in < promises no order for unrelated pointers;
  // std::less does.
  const bool in_table = !std::less<>()(&p, rows) && std::less<>()(&p, rows + PROPERTIES.size());
  // PROPERTY_FIELDS runs parallel to PROPERTIES, so the third row finds its field at index 2
  // without a search by name. A row from elsewhere is looked up by its key.
  const ElementFieldSpec* f = in_table ? PROPERTY_FIELDS[static_cast<size_t>(&p - rows)] : element_field(p.key);
  if (f) {
    // A field is given as its shown text, so a whole number 40 arrives as the string "40".
    field = JsonValue(f->field.ops->show(f->field.at_const(e)));
    return &field;
  }
  return e.props.find(p.key);
}

std::string field_description(std::string_view key) {
  if (const ElementFieldSpec* f = element_field(key)) return std::string(f->help);
  if (const PropertySpec* p = property(key)) return std::string(p->help);
  return "";
}

}  // namespace quorvane
