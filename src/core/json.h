// Ordered JSON value, with a reader and a writer that follow CPython's json
// module (json.loads on text; json.dumps(value, indent=2, ensure_ascii=True)).
#pragma once

#include <cstdint>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/text_rules.h"

namespace quorvane {

class JsonValue;
class JsonObject;
using JsonArray = std::vector<JsonValue>;

// One JSON value of any kind. Integers that do not fit 64 bits keep their
// decimal text (kind BigInt) so that they are written back exactly.
// The payload is a union: a value takes 40 bytes whatever its kind, which
// keeps large documents and property maps small.
class JsonValue {
 public:
  enum class Kind : uint8_t { Null, Bool, Int, BigInt, Double, String, Array, Object };

  JsonValue() noexcept : i_(0) {}  // null
  JsonValue(std::nullptr_t) noexcept : i_(0) {}
  JsonValue(bool b) noexcept : kind_(Kind::Bool), b_(b) {}
  JsonValue(int v) noexcept : kind_(Kind::Int), i_(v) {}
  JsonValue(int64_t v) noexcept : kind_(Kind::Int), i_(v) {}
  JsonValue(double v) noexcept : kind_(Kind::Double), d_(v) {}
  JsonValue(const char* s) : kind_(Kind::String), s_(s) {}
  JsonValue(std::string s) noexcept : kind_(Kind::String), s_(std::move(s)) {}
  JsonValue(std::string_view s) : kind_(Kind::String), s_(s) {}
  JsonValue(JsonArray a);
  JsonValue(JsonObject o);
  static JsonValue big_int(std::string digits);  // e.g. "-123456789012345678901234"

  JsonValue(const JsonValue& o);
  JsonValue(JsonValue&& o) noexcept;
  JsonValue& operator=(const JsonValue& o);
  JsonValue& operator=(JsonValue&& o) noexcept;
  ~JsonValue() { destroy(); }

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_bool() const { return kind_ == Kind::Bool; }
  bool is_int() const { return kind_ == Kind::Int; }
  bool is_big_int() const { return kind_ == Kind::BigInt; }
  bool is_double() const { return kind_ == Kind::Double; }
  bool is_number() const { return kind_ == Kind::Int || kind_ == Kind::BigInt || kind_ == Kind::Double; }
  bool is_string() const { return kind_ == Kind::String; }
  bool is_array() const { return kind_ == Kind::Array; }
  bool is_object() const { return kind_ == Kind::Object; }

  // Each accessor gives false, 0 or "" for a value of another kind.
  bool as_bool() const { return kind_ == Kind::Bool && b_; }
  int64_t as_int() const { return kind_ == Kind::Int ? i_ : 0; }
  double as_double() const { return kind_ == Kind::Double ? d_ : 0.0; }
  // String text (String) or decimal digits (BigInt).
  const std::string& as_string() const;
  // The text of a String, moved out; "" for any other kind.
  std::string take_string() &&;
  // Only for an array or an object respectively.
  const JsonArray& as_array() const { return *arr_; }
  JsonArray& as_array() { return *arr_; }
  const JsonObject& as_object() const { return *obj_; }
  JsonObject& as_object() { return *obj_; }

  // Python truthiness: null, false, 0, 0.0, "", [] and {} are false.
  bool truthy() const;

  friend bool operator==(const JsonValue& a, const JsonValue& b);

 private:
  void destroy() noexcept;
  void move_from(JsonValue& o) noexcept;

  Kind kind_ = Kind::Null;
  union {
    bool b_;
    int64_t i_;
    double d_;
    std::string s_;  // String, BigInt
    JsonArray* arr_;
    JsonObject* obj_;
  };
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
  void reserve(size_t n) { members_.reserve(n); }

  size_t size() const { return members_.size(); }
  bool empty() const { return members_.empty(); }
  auto begin() const { return members_.begin(); }
  auto end() const { return members_.end(); }
  const std::vector<Member>& members() const { return members_; }

  friend bool operator==(const JsonObject& a, const JsonObject& b) { return a.members_ == b.members_; }

 private:
  // Small objects (the usual props) are searched linearly; large ones (a file
  // can bring any number of keys) through a hash index of member positions,
  // built on demand. Its keys view the members' own texts, so it is built
  // again whenever the members move (the vector grows, a member is removed);
  // moving the whole object keeps them where they are.
  static constexpr size_t INDEX_FROM = 16;
  using Index = std::unordered_map<std::string_view, uint32_t>;
  long index_of(std::string_view key) const;
  void rebuild_index() const;
  std::vector<Member> members_;
  mutable std::unique_ptr<Index> index_;  // null: not built
};

// A JSON text that cannot be read; line and column are 1-based, the column
// counted in characters.
class JsonError : public std::runtime_error {
 public:
  JsonError(const std::string& msg, size_t line, size_t column);
  size_t line() const { return line_; }
  size_t column() const { return column_; }

 private:
  size_t line_, column_;
};

// The kind of a value for messages: "null", "a boolean", "a number",
// "a string", "an array", "an object".
const char* json_kind_name(const JsonValue& v);

// A read that would cost more memory than the reader's budget allows.
class JsonBudgetExceeded : public std::runtime_error {
 public:
  JsonBudgetExceeded() : std::runtime_error("the values need more memory than allowed") {}
};

// Memory that values take, in bytes, for the reader's budget and the project
// loader's account. A member of a container is counted three times over in
// the reader: its place on the reader's stack, that stack's room to grow, and
// its place in the finished container.
struct JsonCosts {
  static constexpr size_t VALUE = sizeof(JsonValue);
  static constexpr size_t CONTAINER = 64;                   // an array's or object's own block
  static constexpr size_t KEY = sizeof(std::string);
  // Text beyond what a std::string holds in place.
  static constexpr size_t text(size_t length) { return length > 15 ? length + 1 : 0; }
  static constexpr size_t READ_MEMBER = 3 * VALUE;
  static constexpr size_t READ_KEY = 3 * KEY;
};

// What a value keeps in memory, by JsonCosts, its own JsonValue not counted.
size_t json_held_bytes(const JsonValue& v);

// Deepest nesting of arrays and objects that parse_json accepts.
constexpr int JSON_MAX_DEPTH = 1000;
// Longest whole number (in digits) that the reader accepts, as CPython does.
constexpr size_t JSON_MAX_INT_DIGITS = 4300;

// Parses a JSON text by the rules of CPython's json.loads. The text must be
// UTF-8; a byte-order mark, invalid UTF-8 and escapes of lone surrogates
// (which UTF-8 cannot hold) are refused. Throws JsonError.
JsonValue parse_json(std::string_view text);

// The exact bytes of json.dumps(value, indent=2, ensure_ascii=True). Throws
// std::invalid_argument for text that is not valid UTF-8.
std::string dump_json(const JsonValue& value);

// Reads a JSON text a piece at a time, for callers that convert a large
// document as it is read instead of holding all of it (the project loader).
// The rules and messages are those of parse_json.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text);

  // Skips white space and gives the next character, or '\0' at the end.
  char peek();
  // Skips white space and consumes c, or fails with `what` ("Expecting ...").
  void expect(char c, const char* what);
  // Skips white space; consumes c and gives true when it is next.
  bool accept(char c);
  // A string token next after white space, as an object key: anything else
  // fails with "Expecting property name enclosed in double quotes".
  std::string read_key();
  // One whole value; `depth` is the nesting depth of the containers around it.
  JsonValue read_value(int depth);
  // What the values made by each later read_value may cost, in bytes as
  // COSTS counts them (what the reader holds while it reads, not only what
  // the value keeps); past it read_value throws JsonBudgetExceeded.
  void set_budget(size_t bytes) { budget_ = bytes; }
  // Checks that only white space remains.
  void finish();
  [[noreturn]] void fail(const std::string& msg) const;
  [[noreturn]] void fail_at(const std::string& msg, size_t pos) const;
  size_t pos() const { return pos_; }

 private:
  void skip_ws();
  JsonValue read_scalar();
  JsonValue read_number();
  void read_string_into(std::string& out);
  uint32_t read_hex4(size_t at);

  void spend(size_t bytes);

  std::string_view text_;
  size_t pos_ = 0;
  size_t budget_ = SIZE_MAX;
  size_t spent_ = 0;
  // Open containers of read_value; their finished members wait on values_
  // (and, for objects, their keys on keys_) until the container closes. Kept
  // between calls so that reading many small values allocates little.
  struct Frame {
    bool object;
    size_t values_from;
    size_t keys_from;
  };
  std::vector<Frame> frames_;
  std::vector<JsonValue> values_;
  std::vector<std::string> keys_;
};

// Writes the json.dumps(indent=2, ensure_ascii=True) layout piece by piece, so
// that records can be written without first being turned into a JsonValue.
// Calls must nest properly; the writer inserts commas, line breaks and indents.
class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // The key of the next object member.
  void key(std::string_view k);
  void value(const JsonValue& v);
  void string(std::string_view s) { before_value(); write_string(s); }
  void integer(int64_t v);
  void null() { before_value(); out_ += "null"; }

  // Python's repr of a float, with NaN and infinities as json.dumps writes them.
  static void write_double(std::string& out, double d);
  // How write_string escapes. Ascii: every character outside 0x20..0x7E, as
  // json.dumps does by default (throws std::invalid_argument for text that is
  // not valid UTF-8). AsIs, the one-line form fields show: only the quote,
  // the backslash and the control characters, each \n, \r and \t by its
  // letter and every other one as \u00XX; the rest stands as it is.
  enum class Escape { Ascii, AsIs };
  // s as a JSON string, quotes included.
  static void write_string(std::string& out, std::string_view s, Escape escape = Escape::Ascii);

 private:
  void write_string(std::string_view s) { write_string(out_, s); }
  void before_value();
  void open(char c);
  void close(char c);
  void newline();

  std::string& out_;
  int depth_ = 0;
  bool first_ = true;         // nothing written yet in the open container
  bool after_key_ = false;    // a key was written; its value comes next
};

}  // namespace quorvane
