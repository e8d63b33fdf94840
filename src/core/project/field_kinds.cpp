// The field engine: each kind of field's operations, written once, and the
// functions that run a row's operations for the inspector and its edits.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iterator>

#include "core/project/field_rows.h"
#include "core/json/json.h"
#include "core/project/model.h"
#include "core/text/text_rules.h"
#include "core/project/value_text.h"

namespace quorvane {

namespace {

// Gives a row's untyped member pointer its type back. Nothing checks it: T must be the member's
// real type, which holds because member<> picks FieldKind<T>::ops from the type of the member
// itself.
template <class T>
T& as(void* p) {
  return *static_cast<T*>(p);
}
template <class T>
const T& as(const void* p) {
  return *static_cast<const T*>(p);
}

// Plain assignment is enough for kinds whose own copy is deep; the element list, which holds
// shared pointers, needs its own operation below.
template <class T>
void copy_value(void* to, const void* from) {
  as<T>(to) = as<T>(from);
}

std::optional<std::string> no_default(const void*) { return std::nullopt; }
std::string shows_nothing(const void*) { return ""; }

size_t keeps_nothing(const void*) { return 0; }

// ---- text

std::string read_text(JsonReader& r, int depth, void* value) {
  // The error path counts on a failed read_string() leaving the value unread, since read_shallow()
  // then consumes it for the message.
  if (r.read_string(as<std::string>(value))) return "";
  return "not a string: " + describe_value(r.read_shallow(depth));
}

// ---- whole numbers: a JSON number, a decimal text or a boolean; refused
// outside 32 bits, never wrapped.

std::string read_whole_number(JsonReader& r, int depth, void* value) {
  // Taken whole before its kind is looked at, so the reader stands past the value even when the
  // field refuses it.
  const JsonValue v = r.read_shallow(depth);
  // Chooses between the two messages only; whether the value is accepted depends on n.
  bool range = false;
  std::optional<int32_t> n;
  switch (v.kind()) {
    case JsonValue::Kind::Int:
      range = v.as_int() < INT32_MIN || v.as_int() > INT32_MAX;
      if (!range) n = static_cast<int32_t>(v.as_int());
      break;
    case JsonValue::Kind::BigInt:
      // A BigInt does not fit 64 bits, so its digits need no look.
      range = true;
      break;
    case JsonValue::Kind::Double: {
      double d = v.as_double();
      // NaN and infinities leave n empty and range false, and so are reported as not a whole
      // number.
      if (!std::isfinite(d)) break;
      // The fraction is dropped before the range test: 2147483647.9 becomes 2147483647 and is
      // taken, while 2147483648.0 is refused. Testing first also keeps the cast below defined.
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

// ---- tags: read item by item, never as a JsonValue, so that a long list of
// short tags takes no more than the strings themselves.

size_t tags_kept_bytes(const void* value) {
  // Must charge each tag as read_tags() does while reading, a KEY and the text, or the two counts
  // drift apart.
  const auto& tags = as<std::vector<std::string>>(value);
  size_t total = tags.size() * JsonCosts::KEY;
  for (const std::string& t : tags) total += JsonCosts::text(t.size());
  return total;
}

std::string read_tags(JsonReader& r, int depth, void* value) {
  if (!r.enter('[', depth)) return "not an array: " + describe_value(r.read_shallow(depth));
  // Gathered apart from the field, so that a bad item leaves the old tags in place.
  std::vector<std::string> tags;
  std::string error;
  if (!r.accept(']')) {
    do {
      // After the first bad item the others are read and dropped: the reader must end past the
      // closing bracket, and the first error is the one reported.
      if (!error.empty()) {
        r.read_shallow(depth + 1);
        // In a do-while, continue goes to the condition, so the comma or closing bracket is still
        // consumed.
        continue;
      }
      tags.emplace_back();
      if (r.read_string(tags.back())) {
        r.count_kept(JsonCosts::KEY + JsonCosts::text(tags.back().size()));
        continue;
      }
      // The failed item already has its slot in tags, so its index from zero is size() - 1: in
      // ["a", 5] the bad item is 1.
      error = "item " + std::to_string(tags.size() - 1) + " is not a string: " + describe_value(r.read_shallow(depth + 1));
    } while (r.next_or_close(']'));
  }
  if (!error.empty()) return error;
  as<std::vector<std::string>>(value) = std::move(tags);
  return "";
}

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
  // "a,, b" yields the pieces "a", "" and " b", stored as "a" and "b". An empty text yields one
  // empty piece, which clears the tags.
  while (true) {
    size_t comma = text.find(',', start);
    std::string piece = strip(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (!piece.empty()) tags.push_back(std::move(piece));
    if (comma == std::string_view::npos) break;
    // After a trailing comma start equals the text's length, which substr() still accepts, giving
    // a last empty piece.
    start = comma + 1;
  }
  as<std::vector<std::string>>(value) = std::move(tags);
  return true;
}

// ---- properties: read member by member; values that are arrays or objects
// are held as their compact text. A property whose row names its allowed
// values must hold one of them.

// Refuses at once an object whose members still to come must pass the
// reader's budget: each new name keeps at least a member's place. Names are
// told apart by their hash in a table of bits, so that two names whose bits
// meet count once and a name written with escapes counts not at all: the
// count never exceeds the members the object will hold.
void refuse_members_that_must_pass(const JsonReader& r, const JsonObject& object) {
  constexpr size_t BITS = size_t{1} << 27;  // 16 MB
  std::vector<uint64_t> seen(BITS / 64);
  auto first_time = [&](std::string_view name) {
    // The mask works only while BITS is a power of two. A masked hash of 130 falls in word 2, bit
    // 2.
    const size_t h = std::hash<std::string_view>{}(name) & (BITS - 1);
    uint64_t& word = seen[h / 64];
    const uint64_t bit = uint64_t{1} << (h % 64);
    const bool fresh = (word & bit) == 0;
    word |= bit;
    return fresh;
  };
  // Names already held are marked first, because meeting one again replaces its value and adds no
  // member.
  for (const JsonObject::Member& m : object) first_time(m.first);
  const size_t members_now = object.size(), room = r.budget() - r.spent();
  size_t more = 0;
  // The difference of two totals equals the sum of the single steps that read_props() would charge
  // for the same members.
  auto cost = [&] { return JsonCosts::object_members(members_now + more) - JsonCosts::object_members(members_now); };
  r.for_each_key_ahead([&](std::string_view name) {
    if (name.find('\\') == std::string_view::npos && first_time(name)) ++more;
    // Once the room is passed the outcome is settled, so the remaining names need no look.
    return cost() <= room;
  });
  if (cost() > room) throw JsonBudgetExceeded();
}

std::string read_props(JsonReader& r, int depth, void* value) {
  if (!r.enter('{', depth)) return "not an object: " + describe_value(r.read_shallow(depth));
  JsonObject props;
  std::string error;
  if (!r.accept('}')) {
    do {
      std::string key = r.read_key();
      r.expect(':', "Expecting ':' delimiter");
      if (!error.empty()) {
        // Members after an error are still parsed, so that the object is consumed to its closing
        // brace.
        r.read_shallow(depth + 1);
        continue;
      }
      JsonValue v = r.read_compact(depth + 1);
      // A key without a property row is kept with whatever value it has.
      if (const PropertySpec* p = property(key)) {
        error = choices_error(p->choices, v);
        if (!error.empty()) {
          error = quoted_for_message(key) + ": " + error;
          continue;
        }
      }
      // A repeated name replaces the value in place: only new members count.
      const size_t before = props.size();
      // Measured here because the next call moves both key and v away.
      const size_t cost = JsonCosts::text(key.size()) + json_held_bytes(v);
      props.set(std::move(key), std::move(v));
      if (props.size() > before) {
        r.count_kept(JsonCosts::object_members(before + 1) - JsonCosts::object_members(before) + cost);
        // Looking ahead takes a large table and a pass over the coming names, so it is not done
        // for each member.
        if (r.time_to_look_ahead()) refuse_members_that_must_pass(r, props);
      }
    } while (r.next_or_close('}'));
  }
  if (!error.empty()) return error;
  as<JsonObject>(value) = std::move(props);
  return "";
}

}  // namespace

const FieldOps FieldKind<std::string>::ops = {
    .read = read_text,
    .write = [](JsonWriter& w, const void* value) { w.string(as<std::string>(value)); },
    .show = [](const void* value) { return as<std::string>(value); },
    .parse = [](std::string_view text, void* value) {
      // Any text is accepted here; a row's allowed values are tested by edit_element() before this
      // runs.
      as<std::string>(value) = std::string(text);
      return true;
    },
    .default_text = [](const void* value) -> std::optional<std::string> { return as<std::string>(value); },
    .copy = copy_value<std::string>,
    .kept_bytes = [](const void* value) { return JsonCosts::text(as<std::string>(value).size()); },
};

const FieldOps FieldKind<std::optional<std::string>>::ops = {
    .read = [](JsonReader& r, int depth, void* value) -> std::string {
      auto& field = as<std::optional<std::string>>(value);
      // In JSON only null starts with a small n, so one character decides without consuming
      // anything.
      if (r.peek() == 'n') {
        const JsonValue v = r.read_shallow(depth);  // null, or fails as no value
        field.reset();
        return "";
      }
      // Read into a local first, so that a refused value leaves the field as it was, absent or
      // not.
      std::string text;
      std::string error = read_text(r, depth, &text);
      if (error.empty()) field = std::move(text);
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
    .kept_bytes = [](const void* value) {
      const auto& v = as<std::optional<std::string>>(value);
      return v ? JsonCosts::text(v->size()) : 0;
    },
};

const FieldOps FieldKind<int32_t>::ops = {
    .read = read_whole_number,
    .write = [](JsonWriter& w, const void* value) { w.integer(as<int32_t>(value)); },
    .show = [](const void* value) { return std::to_string(as<int32_t>(value)); },
    .parse = [](std::string_view text, void* value) {
      auto n = parse_whole_number(text);
      // Written only on success, which keeps the old number when the typed text is refused.
      if (n) as<int32_t>(value) = *n;
      return n.has_value();
    },
    .default_text = [](const void* value) -> std::optional<std::string> { return std::to_string(as<int32_t>(value)); },
    .copy = copy_value<int32_t>,
    .kept_bytes = keeps_nothing,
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
    .kept_bytes = tags_kept_bytes,
};

const FieldOps FieldKind<JsonObject>::ops = {
    .read = read_props,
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
    .kept_bytes = [](const void* value) { return json_held_bytes(as<JsonObject>(value)); },
};

// The element list is streamed by the project file (io_project.cpp); here it
// is only copied, deep, so that copies of a project share no element.
const FieldOps FieldKind<std::vector<ElementPtr>>::ops = {
    .read = [](JsonReader&, int, void*) -> std::string { return "read element by element"; },
    .write = [](JsonWriter& w, const void*) { w.null(); },
    .show = shows_nothing,
    .parse = nullptr,
    .default_text = no_default,
    .copy = [](void* to, const void* from) {
      auto& out = as<std::vector<ElementPtr>>(to);
      const auto& in = as<std::vector<ElementPtr>>(from);
      // The two lists must be distinct: clearing a list copied onto itself would lose its
      // elements.
      out.clear();
      out.reserve(in.size());
      for (const ElementPtr& e : in) out.push_back(std::make_shared<GUIElement>(*e));
    },
    .kept_bytes = [](const void* value) {
      size_t total = 0;
      for (const ElementPtr& e : as<std::vector<ElementPtr>>(value)) total += element_held_bytes(*e);
      return total;
    },
};

// ---- the rows at work

const ElementFieldSpec* element_field(std::string_view name) {
  for (const ElementFieldSpec& f : ELEMENT_FIELD_SPECS)
    if (f.name == name) return &f;
  return nullptr;
}

std::string inspector_text(const GUIElement& e, std::string_view key) {
  // An element field wins over an entry of the same name in props.
  if (const ElementFieldSpec* f = element_field(key)) return f->field.ops->show(f->field.at_const(e));
  const JsonValue* v = e.props.find(key);
  return v ? value_text(*v) : std::string();
}

std::optional<Affects> edit_element(GUIElement& e, std::string_view key, std::string_view text) {
  if (const ElementFieldSpec* f = element_field(key)) {
    // Order 0 means the form does not offer the field; a null parse means its kind cannot be
    // typed, as with props and parent_id.
    if (!f->inspector.order || f->inspector.read_only || !f->field.ops->parse) return std::nullopt;
    // The choices come first because parse() writes straight into the element; in the other order
    // a disallowed text would be stored and then refused.
    if (!f->choices.allows(text) || !f->field.ops->parse(text, f->field.at(e))) return std::nullopt;
    return f->affects;
  }
  const PropertySpec* p = property(key);
  // A property without a row, or whose row has no inspector place, cannot be edited from here even
  // if the element holds it.
  if (!p || !p->inspector.order || p->inspector.read_only) return std::nullopt;
  return edit_property(e.props, *p, text);
}

std::optional<Affects> edit_property(JsonObject& props, const PropertySpec& p, std::string_view text) {
  if (text.empty() && p.erase_when_empty) {
    // Whether the key was there makes no difference: the edit counts as accepted and reports the
    // row's effect.
    props.erase(p.key);
    return p.affects;
  }
  if (!p.choices.allows(text)) return std::nullopt;
  // Typed text is stored as a string whatever it looks like: 12 becomes "12", not a number.
  props.set(std::string(p.key), std::string(text));
  return p.affects;
}

size_t element_held_bytes(const GUIElement& e) {
  // The record in its shared block, the list's pointer to it, and its id in
  // the index of the loader's id check.
  size_t total = sizeof(GUIElement) + 16 + sizeof(ElementPtr) + JsonCosts::INDEXED;
  // The record's size already includes the members themselves, so each kind adds only what it
  // keeps outside them, which is nothing for an int32_t.
  for (const ElementFieldSpec& f : ELEMENT_FIELD_SPECS) total += f.field.ops->kept_bytes(f.field.at_const(e));
  return total;
}

std::string choices_text(const Choices& choices) {
  std::string out;
  for (std::string_view item : choices) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

std::string choices_error(const Choices& choices, const JsonValue& v) {
  // With no choices a value of any kind passes. Otherwise it must be a string: the number 1 is
  // refused even where "1" is listed.
  if (choices.empty() || (v.is_string() && choices.allows(v.as_string()))) return "";
  return "not one of " + choices_text(choices) + ": " + describe_value(v);
}

// Help "Style." with the choices flat and raised gives "Style. One of: flat, raised."; without
// choices the help comes back unchanged.
std::string help_with_choices(std::string_view help, const Choices& choices) {
  std::string out(help);
  if (choices.empty()) return out;
  if (!out.empty()) out += ' ';
  return out + "One of: " + choices_text(choices) + ".";
}

const JsonValue* property_value(const GUIElement& e, const PropertySpec& p, JsonValue& field) {
  const PropertySpec* rows = PROPERTIES.data();
  // The row may come from outside PROPERTIES. std::less orders unrelated pointers consistently,
  // which a plain < does not promise. A row inside the table finds its field by position, so
  // PROPERTY_FIELDS must stay parallel to PROPERTIES; any other is looked up by name.
  const bool in_table = !std::less<>()(&p, rows) && std::less<>()(&p, rows + PROPERTIES.size());
  const ElementFieldSpec* f = in_table ? PROPERTY_FIELDS[static_cast<size_t>(&p - rows)] : element_field(p.key);
  if (f) {
    // The text is made for this call, so the caller's variable holds it and must outlive the
    // returned pointer. In the other case the pointer leads into e.props and lasts only until
    // those members change.
    field = JsonValue(f->field.ops->show(f->field.at_const(e)));
    return &field;
  }
  return e.props.find(p.key);
}

std::string field_description(std::string_view key) {
  // A key that names both a field and a property gets the field's help.
  if (const ElementFieldSpec* f = element_field(key)) return help_with_choices(f->help, f->choices);
  if (const PropertySpec* p = property(key)) return help_with_choices(p->help, p->choices);
  return "";
}

}  // namespace quorvane
