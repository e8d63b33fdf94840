
/*
 * Implements a tagged JSON value and an ordered object of members. The kind says which storage is
 * live: a string built in place, an owned heap array or object, or a plain scalar. Copies are
 * deep, moves leave the source null, and assignment is made from the two. An object keeps its
 * members in a vector and, once large, a hash index from key to position made on the first lookup;
 * a change to the vector must update that index or drop it.
 */
#include "core/json.h"

namespace quorvane {

JsonValue::JsonValue(JsonArray a) : kind_(Kind::Array), arr_(new JsonArray(std::move(a))) {}
JsonValue::JsonValue(JsonObject o) : kind_(Kind::Object), obj_(new JsonObject(std::move(o))) {}

// The digits stay in the string member as given, so only the tag tells a big integer from the same
// text as a string.
JsonValue JsonValue::big_int(std::string digits) {
  JsonValue v(std::move(digits));
  v.kind_ = Kind::BigInt;
  return v;
}

// Leaves a null behind, so that a second call frees nothing and move_from() can fill the value.
void JsonValue::destroy() noexcept {
  switch (kind_) {
    case Kind::String:
    case Kind::BigInt: s_.~basic_string(); break;
    case Kind::Array: delete arr_; break;
    case Kind::Object: delete obj_; break;
    default: break;
  }
  kind_ = Kind::Null;
  i_ = 0;
}

// Overwrites the storage without freeing it: whatever this value owned must already be destroyed.
void JsonValue::move_from(JsonValue& o) noexcept {
  kind_ = o.kind_;
  switch (kind_) {
    case Kind::String:
    case Kind::BigInt:
      new (&s_) std::string(std::move(o.s_));
      // A moved-from string still needs its destructor, and once the source is tagged null below,
      // destroy() would skip it.
      o.s_.~basic_string();
      break;
    case Kind::Array: arr_ = o.arr_; break;
    case Kind::Object: obj_ = o.obj_; break;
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
  // Relies on the order in which the kinds are declared: a kind placed before BigInt must own no
  // memory, or it would leak here.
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
    case Kind::Array: arr_ = new JsonArray(*o.arr_); break;
    case Kind::Object: obj_ = new JsonObject(*o.obj_); break;
    case Kind::Bool: b_ = o.b_; break;
    case Kind::Double: d_ = o.d_; break;
    default: i_ = o.i_; break;
  }
}

JsonValue& JsonValue::operator=(const JsonValue& o) {
  if (this != &o) {
    // Copying first leaves this value unchanged if an allocation throws, and reads a source nested
    // in this value before anything is freed.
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
  // Unlike as_string(), this gives an empty text for a BigInt.
  return kind_ == Kind::String ? std::move(s_) : std::string();
}

bool JsonValue::truthy() const {
  switch (kind_) {
    case Kind::Null: return false;
    case Kind::Bool: return b_;
    case Kind::Int: return i_ != 0;
    case Kind::BigInt: return true;  // never zero: zero fits 64 bits
    case Kind::Double: return d_ != 0.0;  // NaN is true, as in Python
    case Kind::String: return !s_.empty();
    case Kind::Array: return !arr_->empty();
    case Kind::Object: return !obj_->empty();
  }
  return false;
}

bool operator==(const JsonValue& a, const JsonValue& b) {
  // Numbers of different kinds never match: the integer 1 is not equal to the double 1.0.
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case JsonValue::Kind::Null: return true;
    case JsonValue::Kind::Bool: return a.b_ == b.b_;
    case JsonValue::Kind::Int: return a.i_ == b.i_;
    // Two NaNs count as equal, so that a value holding one still equals its copy.
    case JsonValue::Kind::Double: return a.d_ == b.d_ || (a.d_ != a.d_ && b.d_ != b.d_);
    case JsonValue::Kind::BigInt:
    case JsonValue::Kind::String: return a.s_ == b.s_;
    case JsonValue::Kind::Array: return *a.arr_ == *b.arr_;
    case JsonValue::Kind::Object: return *a.obj_ == *b.obj_;
  }
  return false;
}

JsonObject::JsonObject(std::initializer_list<Member> init) {
  for (const auto& m : init) set(m.first, m.second);
}

JsonObject& JsonObject::operator=(const JsonObject& o) {
  if (this != &o) {
    members_ = o.members_;
    // The index refers to the key texts just replaced; the next lookup that needs one builds it
    // anew.
    index_.reset();
  }
  return *this;
}

void JsonObject::rebuild_index() const {
  if (!index_) index_ = std::make_unique<Index>();
  index_->clear();
  index_->reserve(members_.size());
  // A later duplicate never reaches members_ (set() replaces in place), so
  // each key is new here.
  for (size_t i = 0; i < members_.size(); ++i) index_->emplace(members_[i].first, static_cast<uint32_t>(i));
}

long JsonObject::index_of(std::string_view key) const {
  // Small objects are scanned and need no index; larger ones pay for it at their first lookup.
  if (members_.size() < INDEX_FROM) {
    for (size_t i = 0; i < members_.size(); ++i)
      if (members_[i].first == key) return static_cast<long>(i);
    return -1;
  }
  if (!index_) rebuild_index();
  auto it = index_->find(key);
  return it == index_->end() ? -1 : static_cast<long>(it->second);
}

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
  // A reallocation shows as a changed buffer address. It matters because std::string may keep a
  // short text inside the object itself, which then moves with it.
  const Member* before = members_.data();
  members_.emplace_back(std::move(key), std::move(value));
  if (!index_) return;
  if (members_.data() != before) rebuild_index();  // the texts the index views have moved
  else index_->emplace(members_.back().first, static_cast<uint32_t>(members_.size() - 1));
}

bool JsonObject::erase(std::string_view key) {
  long i = index_of(key);
  if (i < 0) return false;
  members_.erase(members_.begin() + i);
  // Later members have moved down one place, so both their positions and the viewed texts are out
  // of date.
  index_.reset();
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
