// Ordered JSON value, with a reader and a writer that follow CPython's json
// module (json.loads on text; json.dumps(indent=2, ensure_ascii=True)).
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvane {

class JsonValue;
class JsonObject;
using JsonArray = std::vector<JsonValue>;

// One JSON value of any kind. Integers that do not fit 64 bits keep their
// decimal text (kind BigInt) so that they are written back exactly.
class JsonValue {
 public:
  enum class Kind { Null, Bool, Int, BigInt, Double, String, Array, Object };

  JsonValue() = default;  // null
  JsonValue(std::nullptr_t) {}
  JsonValue(bool b) : kind_(Kind::Bool), b_(b) {}
  JsonValue(int v) : kind_(Kind::Int), i_(v) {}
  JsonValue(int64_t v) : kind_(Kind::Int), i_(v) {}
  JsonValue(double v) : kind_(Kind::Double), d_(v) {}
  JsonValue(const char* s) : kind_(Kind::String), s_(s) {}
  JsonValue(std::string s) : kind_(Kind::String), s_(std::move(s)) {}
  JsonValue(std::string_view s) : kind_(Kind::String), s_(s) {}
  JsonValue(JsonArray a);
  JsonValue(JsonObject o);
  static JsonValue big_int(std::string digits);  // e.g. "-123456789012345678901234"

  JsonValue(const JsonValue& o);
  JsonValue(JsonValue&& o) noexcept = default;
  JsonValue& operator=(const JsonValue& o);
  JsonValue& operator=(JsonValue&& o) noexcept = default;
  ~JsonValue();

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_bool() const { return kind_ == Kind::Bool; }
  bool is_int() const { return kind_ == Kind::Int; }
  bool is_double() const { return kind_ == Kind::Double; }
  bool is_number() const { return kind_ == Kind::Int || kind_ == Kind::BigInt || kind_ == Kind::Double; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_object() const { return kind_ == Kind::Object; }

  bool as_bool() const { return b_; }
  int64_t as_int() const { return i_; }
  double as_double() const { return d_; }
  // String text (String) or decimal digits (BigInt).
  const std::string& as_string() const { return s_; }
  const JsonArray& as_array() const { return *arr_; }
  JsonArray& as_array() { return *arr_; }
  const JsonObject& as_object() const { return *obj_; }
  JsonObject& as_object() { return *obj_; }

  // Python truthiness: null, false, 0, 0.0, "", [] and {} are false.
  bool truthy() const;

  friend bool operator==(const JsonValue& a, const JsonValue& b);

 private:
  Kind kind_ = Kind::Null;
  bool b_ = false;
  int64_t i_ = 0;
  double d_ = 0.0;
  std::string s_;
  std::unique_ptr<JsonArray> arr_;
  std::unique_ptr<JsonObject> obj_;
};

// Mapping from text keys to values that keeps insertion order. Setting a
// present key keeps its place; a removed key that is set again goes to the end.
class JsonObject {
 public:
  using Member = std::pair<std::string, JsonValue>;

  JsonObject() = default;
  JsonObject(std::initializer_list<Member> init);
  JsonObject(const JsonObject& o) : members_(o.members_) {}
  JsonObject(JsonObject&&) noexcept = default;
  JsonObject& operator=(const JsonObject& o);
  JsonObject& operator=(JsonObject&&) noexcept = default;

  const JsonValue* find(std::string_view key) const;
  JsonValue* find(std::string_view key);
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // Sets key to value: in place when present, at the end otherwise.
  void set(std::string key, JsonValue value);
  // Removes key; returns whether it was present.
  bool erase(std::string_view key);

  size_t size() const { return members_.size(); }
  bool empty() const { return members_.empty(); }
  auto begin() const { return members_.begin(); }
  auto end() const { return members_.end(); }
  const std::vector<Member>& members() const { return members_; }

  friend bool operator==(const JsonObject& a, const JsonObject& b) { return a.members_ == b.members_; }

 private:
  // Small objects (the usual props) are searched linearly; large ones (a file
  // can bring any number of keys) through an index that is rebuilt on demand.
  static constexpr size_t INDEX_FROM = 16;
  long index_of(std::string_view key) const;
  std::vector<Member> members_;
  mutable std::unordered_map<std::string, size_t> index_;
  mutable bool index_valid_ = false;
};

// A JSON text that cannot be read; line and column are 1-based.
class JsonError : public std::runtime_error {
 public:
  JsonError(const std::string& msg, size_t line, size_t column);
  size_t line() const { return line_; }
  size_t column() const { return column_; }

 private:
  size_t line_, column_;
};

// Deepest nesting of arrays and objects that parse_json accepts.
constexpr int JSON_MAX_DEPTH = 1000;

// Parses a JSON text (UTF-8, already checked for a byte-order mark by callers
// that care) by the rules of CPython's json.loads. Throws JsonError.
JsonValue parse_json(std::string_view text);

// The exact bytes of json.dumps(value, indent=2, ensure_ascii=True).
std::string dump_json(const JsonValue& value);

}  // namespace quorvane
