/*
 * Copies, compares and tests JSON values, and keeps object members in insertion order. Arrays and
 * objects sit behind owned pointers, so copying a value copies its whole tree. A moved-from array
 * or object keeps its kind but loses its pointer, so assign it anew before reading it. Object
 * lookups, inserts and removals all go through index_of.
 */
#include "builder/json.h"

namespace quorvane {

JsonValue::JsonValue(JsonArray a) : kind_(Kind::Array), arr_(std::make_unique<JsonArray>(std::move(a))) {}
JsonValue::JsonValue(JsonObject o) : kind_(Kind::Object), obj_(std::make_unique<JsonObject>(std::move(o))) {}
JsonValue::~JsonValue() = default;

// Takes the digits unchecked; truthy() relies on them not spelling zero.
JsonValue JsonValue::big_int(std::string digits) {
  JsonValue v;
  v.kind_ = Kind::BigInt;
  v.s_ = std::move(digits);
  return v;
}

JsonValue::JsonValue(const JsonValue& o)
    : kind_(o.kind_), b_(o.b_), i_(o.i_), d_(o.d_), s_(o.s_),
      arr_(o.arr_ ? std::make_unique<JsonArray>(*o.arr_) : nullptr),
      obj_(o.obj_ ? std::make_unique<JsonObject>(*o.obj_) : nullptr) {}

JsonValue& JsonValue::operator=(const JsonValue& o) {
  if (this != &o) {
    // Copies first, so a throwing copy leaves this value intact and o may lie inside it, as in v =
    // v.as_array()[0].
    JsonValue copy(o);
    *this = std::move(copy);
  }
  return *this;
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
  // Kinds must match exactly: Int 1 and Double 1.0 are unequal, unlike in Python.
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case JsonValue::Kind::Null: return true;
    case JsonValue::Kind::Bool: return a.b_ == b.b_;
    case JsonValue::Kind::Int: return a.i_ == b.i_;
    // Two NaNs count as equal here, so a copied document still equals its source.
    case JsonValue::Kind::Double: return a.d_ == b.d_ || (a.d_ != a.d_ && b.d_ != b.d_);
    case JsonValue::Kind::BigInt:
    case JsonValue::Kind::String: return a.s_ == b.s_;
    case JsonValue::Kind::Array: return *a.arr_ == *b.arr_;
    // Compares members in order: {"a":1,"b":2} differs from {"b":2,"a":1}.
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
    index_.clear();
    index_valid_ = false;
  }
  return *this;
}

// With 15 members it scans; from 16 it builds a hash index, so even a const lookup may modify the
// object.
long JsonObject::index_of(std::string_view key) const {
  if (members_.size() < INDEX_FROM) {
    for (size_t i = 0; i < members_.size(); ++i)
      if (members_[i].first == key) return static_cast<long>(i);
    return -1;
  }
  if (!index_valid_) {
    index_.clear();
    index_.reserve(members_.size());
    for (size_t i = 0; i < members_.size(); ++i) index_.emplace(members_[i].first, i);
    index_valid_ = true;
  }
  auto it = index_.find(std::string(key));
  return it == index_.end() ? -1 : static_cast<long>(it->second);
}

// The pointer leads into members_: a set that appends, or an erase, can leave it dangling.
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
  // Must run before the key is moved away below; the current size is the position the new member
  // gets.
  if (index_valid_) index_.emplace(key, members_.size());
  members_.emplace_back(std::move(key), std::move(value));
}

bool JsonObject::erase(std::string_view key) {
  long i = index_of(key);
  if (i < 0) return false;
  members_.erase(members_.begin() + i);
  // Later members have moved down one place, so their indexed positions are stale.
  index_valid_ = false;
  return true;
}

JsonError::JsonError(const std::string& msg, size_t line, size_t column)
    : std::runtime_error(msg + ": line " + std::to_string(line) + " column " + std::to_string(column)),
      line_(line), column_(column) {}

}  // namespace quorvane
