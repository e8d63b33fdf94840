/*
 * Holds the behaviour of JSON values and of insertion-ordered objects: ownership of the payload,
 * lazy building of items, comparison and memory accounting. An array or object points to a heap
 * block with compact text, built items or both. Read access parses the text on first use and keeps
 * it; write access goes through own_box(), which drops the text so that a change cannot leave it
 * stale. Object lookups go through index_of(), linear for few members and hashed for more, so
 * whatever moves members must also clear the index.
 */
#include <type_traits>

#include "core/json/json.h"

namespace quorvane {

// The block of a non-empty array or object: its compact text, its items, or
// both (the text kept while only read, so that it is written fast).
struct JsonValue::Box {
  // Empty when the items alone are the value.
  std::string text;
  std::unique_ptr<JsonArray> array;
  std::unique_ptr<JsonObject> object;
};

JsonValue::JsonValue(JsonArray a) : kind_(Kind::Array), box_(nullptr) {
  if (!a.empty()) box_ = new Box{{}, std::make_unique<JsonArray>(std::move(a)), nullptr};
}
JsonValue::JsonValue(JsonObject o) : kind_(Kind::Object), box_(nullptr) {
  if (!o.empty()) box_ = new Box{{}, nullptr, std::make_unique<JsonObject>(std::move(o))};
}

// Built as a String, then relabelled: both kinds keep their text in s_, so copying, moving and
// destroying treat them alike. The digits are not checked here.
JsonValue JsonValue::big_int(std::string digits) {
  JsonValue v(std::move(digits));
  v.kind_ = Kind::BigInt;
  return v;
}

// kind must be Array or Object and text must not be that of an empty container: truthy() takes any
// text here to mean that there are items.
JsonValue JsonValue::compact(Kind kind, std::string text) {
  JsonValue v;
  v.kind_ = kind;
  v.box_ = new Box{std::move(text), nullptr, nullptr};
  return v;
}

// Leaves a null behind, so a second call, or the destructor after it, finds nothing to free.
void JsonValue::destroy() noexcept {
  switch (kind_) {
    case Kind::String:
    case Kind::BigInt: s_.~basic_string(); break;
    case Kind::Array:
    case Kind::Object: delete box_; break;
    default: break;
  }
  kind_ = Kind::Null;
  i_ = 0;
}

// Overwrites the payload without freeing it, so this value must own nothing when it is called. The
// source becomes null: for a container only the pointer moves, and two owners would delete the
// block twice.
void JsonValue::move_from(JsonValue& o) noexcept {
  kind_ = o.kind_;
  switch (kind_) {
    case Kind::String:
    case Kind::BigInt:
      new (&s_) std::string(std::move(o.s_));
      // A moved-from string is still a live object and must be destroyed before i_ takes over its
      // storage.
      o.s_.~basic_string();
      break;
    case Kind::Array:
    case Kind::Object: box_ = o.box_; break;
    case Kind::Bool: b_ = o.b_; break;
    case Kind::Double: d_ = o.d_; break;
    default: i_ = o.i_; break;
  }
  o.kind_ = Kind::Null;
  o.i_ = 0;
}

JsonValue::JsonValue(JsonValue&& o) noexcept { move_from(o); }

JsonValue& JsonValue::operator=(JsonValue&& o) noexcept {
  if (this == &o) return *this;
  // Relies on the order of Kind: Null, Bool and Int come before BigInt and own no memory. A new
  // kind that owns memory must not be placed before BigInt, or its payload would leak here.
  if (kind_ < Kind::BigInt || kind_ == Kind::Double) {
    move_from(o);  // nothing to free
  } else {
    // `o` may live inside this value (v = std::move(v.as_array()[0])).
    JsonValue tmp(std::move(o));
    destroy();
    move_from(tmp);
  }
  return *this;
}

JsonValue::JsonValue(const JsonValue& o) : kind_(o.kind_) {
  switch (kind_) {
    case Kind::String:
    case Kind::BigInt: new (&s_) std::string(o.s_); break;
    case Kind::Array:
    case Kind::Object:
      box_ = nullptr;
      if (o.box_) {
        // A deep copy of whatever forms exist: the text is copied without being parsed, and items
        // already built are copied too.
        box_ = new Box{o.box_->text, nullptr, nullptr};
        if (o.box_->array) box_->array = std::make_unique<JsonArray>(*o.box_->array);
        if (o.box_->object) box_->object = std::make_unique<JsonObject>(*o.box_->object);
      }
      break;
    case Kind::Bool: b_ = o.b_; break;
    case Kind::Double: d_ = o.d_; break;
    default: i_ = o.i_; break;
  }
}

JsonValue& JsonValue::operator=(const JsonValue& o) {
  if (this != &o) {
    // Copying first leaves this value untouched if the copy throws, and allows for `o` living
    // inside this value.
    JsonValue copy(o);
    *this = std::move(copy);
  }
  return *this;
}

const std::string& JsonValue::as_string() const {
  static const std::string empty;
  return kind_ == Kind::String || kind_ == Kind::BigInt ? s_ : empty;
}

std::string JsonValue::take_string() && {
  return kind_ == Kind::String ? std::move(s_) : std::string();
}

namespace {
// The items of a container held as compact text.
template <class Items>
std::unique_ptr<Items> items_of(const std::string& text) {
  // v is not const, so the accessors below give up its own items, which can be moved out instead
  // of copied.
  JsonValue v = parse_json(text);
  if constexpr (std::is_same_v<Items, JsonArray>) return std::make_unique<Items>(std::move(v.as_array()));
  else return std::make_unique<Items>(std::move(v.as_object()));
}
}  // namespace

// Although const, the first call on compact text stores the built items in the block; later calls
// return the same array. The kind is not checked before box_ is read.
const JsonArray& JsonValue::as_array() const {
  static const JsonArray empty;
  if (!box_) return empty;
  if (!box_->array) box_->array = items_of<JsonArray>(box_->text);
  return *box_->array;
}

const JsonObject& JsonValue::as_object() const {
  static const JsonObject empty;
  if (!box_) return empty;
  if (!box_->object) box_->object = items_of<JsonObject>(box_->text);
  return *box_->object;
}

// Makes sure that the block exists and has its items, then frees the text. An empty container gets
// a block here, so box_ may afterwards be set with no items in it.
JsonValue::Box& JsonValue::own_box() {
  if (!box_) {
    box_ = new Box;
    if (kind_ == Kind::Array) box_->array = std::make_unique<JsonArray>();
    else box_->object = std::make_unique<JsonObject>();
  }
  // The cast picks the const accessor, which only builds missing items. The non-const one would
  // call own_box() again without end.
  if (kind_ == Kind::Array) static_cast<const JsonValue*>(this)->as_array();
  else static_cast<const JsonValue*>(this)->as_object();
  // The items may change from here on: they alone are the value.
  std::string().swap(box_->text);
  return *box_;
}

JsonArray& JsonValue::as_array() { return *own_box().array; }
JsonObject& JsonValue::as_object() { return *own_box().object; }

const std::string* JsonValue::compact_text() const {
  if ((kind_ != Kind::Array && kind_ != Kind::Object) || !box_ || box_->text.empty()) return nullptr;
  return &box_->text;
}

// Walks with its own stack of pointers, so deep nesting does not use up the call stack. With
// 40-byte values, an array built from two integers gives 64 + 2 * 40 = 144.
size_t json_held_bytes(const JsonValue& root) {
  if (root.is_string() || root.is_big_int()) return JsonCosts::text(root.as_string().size());
  if (!root.is_array() && !root.is_object()) return 0;
  size_t total = 0;
  std::vector<const JsonValue*> todo{&root};
  while (!todo.empty()) {
    const JsonValue* v = todo.back();
    todo.pop_back();
    if (v->is_string() || v->is_big_int()) {
      total += JsonCosts::text(v->as_string().size());
      continue;
    }
    // Looks at box_ directly: as_array() or as_object() would build the items and so raise the
    // very memory being measured.
    if ((!v->is_array() && !v->is_object()) || !v->box_) continue;
    total += JsonCosts::CONTAINER + JsonCosts::text(v->box_->text.size());
    if (v->box_->array) {
      total += JsonCosts::array_items(v->box_->array->size());
      for (const JsonValue& item : *v->box_->array) todo.push_back(&item);
    }
    if (v->box_->object) {
      total += JsonCosts::object_members(v->box_->object->size());
      for (const auto& [k, item] : *v->box_->object) {
        total += JsonCosts::text(k.size());
        todo.push_back(&item);
      }
    }
  }
  return total;
}

bool JsonValue::truthy() const {
  switch (kind_) {
    case Kind::Null: return false;
    case Kind::Bool: return b_;
    case Kind::Int: return i_ != 0;
    case Kind::BigInt: return true;  // never zero: zero fits 64 bits
    case Kind::Double: return d_ != 0.0;  // NaN is true, as in Python
    case Kind::String: return !s_.empty();
    // Compact text is never that of an empty container: no need to build items.
    case Kind::Array: return box_ && (!box_->text.empty() || !box_->array->empty());
    case Kind::Object: return box_ && (!box_->text.empty() || !box_->object->empty());
  }
  return false;
}

bool operator==(const JsonValue& a, const JsonValue& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case JsonValue::Kind::Null: return true;
    case JsonValue::Kind::Bool: return a.b_ == b.b_;
    case JsonValue::Kind::Int: return a.i_ == b.i_;
    // NaN equals NaN here, so a value holding one still equals its copy.
    case JsonValue::Kind::Double: return a.d_ == b.d_ || (a.d_ != a.d_ && b.d_ != b.d_);
    case JsonValue::Kind::BigInt:
    case JsonValue::Kind::String: return a.s_ == b.s_;
    case JsonValue::Kind::Array:
    case JsonValue::Kind::Object: {
      const std::string *ta = a.compact_text(), *tb = b.compact_text();
      // Equal text settles it without parsing. Different text does not: 0.0 and -0.0 are spelled
      // differently yet compare equal, so the items decide. Objects compare member by member in
      // order, so the same members in another order are unequal.
      if (ta && tb && *ta == *tb) return true;
      return a.kind_ == JsonValue::Kind::Array ? a.as_array() == b.as_array() : a.as_object() == b.as_object();
    }
  }
  return false;
}

// Goes through set(), so a repeated key keeps its first place and takes its last value.
JsonObject::JsonObject(std::initializer_list<Member> init) {
  for (const auto& m : init) set(m.first, m.second);
}

JsonObject& JsonObject::operator=(const JsonObject& o) {
  if (this != &o) {
    members_ = o.members_;
    index_.clear();
  }
  return *this;
}

void JsonObject::clear() {
  members_.clear();
  index_.clear();
}

// Below 16 members the keys are compared one by one. From 16 on, the first lookup fills the index:
// 16 entries just fit its initial 32 slots, and a 17th doubles them to 64.
long JsonObject::index_of(std::string_view key) const {
  if (members_.size() < JsonCosts::INDEX_FROM) {
    for (size_t i = 0; i < members_.size(); ++i)
      if (members_[i].first == key) return static_cast<long>(i);
    return -1;
  }
  auto key_at = [this](uint32_t i) -> std::string_view { return members_[i].first; };
  if (index_.empty())
    // A later duplicate never reaches members_ (set() replaces in place), so
    // each key is new here.
    for (size_t i = 0; i < members_.size(); ++i) index_.insert(static_cast<uint32_t>(i), key_at);
  return index_.find(key, key_at);
}

// The pointer leads into members_, so appending or erasing a member may invalidate it.
const JsonValue* JsonObject::find(std::string_view key) const {
  long i = index_of(key);
  return i < 0 ? nullptr : &members_[i].second;
}

JsonValue* JsonObject::find(std::string_view key) {
  long i = index_of(key);
  return i < 0 ? nullptr : &members_[i].second;
}

void JsonObject::set(std::string key, JsonValue value) {
  long i = index_of(key);
  if (i >= 0) {
    members_[i].second = std::move(value);
    return;
  }
  members_.emplace_back(std::move(key), std::move(value));
  // An index not built yet is left so; the next lookup fills it with all members. One already in
  // use must learn the new position, or the key would not be found.
  if (!index_.empty())
    index_.insert(static_cast<uint32_t>(members_.size() - 1),
                  [this](uint32_t i) -> std::string_view { return members_[i].first; });
}

bool JsonObject::erase(std::string_view key) {
  long i = index_of(key);
  if (i < 0) return false;
  members_.erase(members_.begin() + i);
  // Members after the erased one have moved down by one, so the stored positions no longer hold.
  index_.clear();
  return true;
}

JsonError::JsonError(const std::string& msg, size_t line, size_t column)
    : std::runtime_error(msg + ": line " + std::to_string(line) + " column " + std::to_string(column)),
      line_(line), column_(column) {}

const char* json_kind_name(const JsonValue& v) {
  switch (v.kind()) {
    case JsonValue::Kind::Null: return "null";
    case JsonValue::Kind::Bool: return "a boolean";
    case JsonValue::Kind::Int:
    case JsonValue::Kind::BigInt:
    case JsonValue::Kind::Double: return "a number";
    case JsonValue::Kind::String: return "a string";
    case JsonValue::Kind::Array: return "an array";
    case JsonValue::Kind::Object: return "an object";
  }
  return "a value";
}

}  // namespace quorvane
