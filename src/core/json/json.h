// Ordered JSON value, with a reader and a writer that follow CPython's json
// module (json.loads on text; json.dumps(value, indent=2, ensure_ascii=True)).
#pragma once

#include <cstdint>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text/text_rules.h"

namespace quorvane {

class JsonValue;
class JsonObject;
using JsonArray = std::vector<JsonValue>;

// One JSON value of any kind. Integers that do not fit 64 bits keep their
// decimal text (kind BigInt) so that they are written back exactly.
// The payload is a union: a value takes 40 bytes whatever its kind, which
// keeps large documents and property maps small.
//
// An array or object may be held as its compact text, the writer's own
// spelling without white space (JsonReader::read_compact): a value that
// nobody looks into then takes about the bytes of its text, whatever its
// shape. Its items are built when they are first asked for; a change through
// the non-const accessors makes the items the value from then on. An empty
// array or object holds no block at all.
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
  // An array or object (kind) held as compact text that the reader made.
  static JsonValue compact(Kind kind, std::string text);

  JsonValue(const JsonValue& o);
  JsonValue(JsonValue&& o) noexcept;
  JsonValue& operator=(const JsonValue& o);
  JsonValue& operator=(JsonValue&& o) noexcept;
  ~JsonValue() { destroy(); }

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::Null; }
  bool is_big_int() const { return kind_ == Kind::BigInt; }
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
  const JsonArray& as_array() const;
  JsonArray& as_array();
  const JsonObject& as_object() const;
  JsonObject& as_object();
  // The compact text of an array or object held so, or null.
  const std::string* compact_text() const;

  // Python truthiness: null, false, 0, 0.0, "", [] and {} are false.
  bool truthy() const;

  friend bool operator==(const JsonValue& a, const JsonValue& b);
  friend size_t json_held_bytes(const JsonValue& v);

 private:
  struct Box;
  void destroy() noexcept;
  void move_from(JsonValue& o) noexcept;
  Box& own_box();

  Kind kind_ = Kind::Null;
  union {
    bool b_;
    int64_t i_;
    double d_;
    std::string s_;  // String, BigInt
    Box* box_;       // Array, Object; null when empty
  };
};

// Positions (below 2^32) of distinct keys, found by the keys' text: open
// addressing over 64-bit slots, each a position with 32 bits of its key's
// hash, the caller telling where the key of a position is. The keys live
// elsewhere, so each look at one is a likely cache miss: the hash bits make
// a probe look only at the key sought, and growing look at none. Takes 16 to
// 32 bytes per position.
class KeyIndex {
 public:
  KeyIndex() = default;
  KeyIndex(KeyIndex&& o) noexcept { *this = std::move(o); }
  KeyIndex& operator=(KeyIndex&& o) noexcept {
    slots_ = std::move(o.slots_);
    capacity_ = std::exchange(o.capacity_, 0);
    used_ = std::exchange(o.used_, 0);
    return *this;
  }
  // A copy is built again on demand.
  KeyIndex(const KeyIndex&) {}
  KeyIndex& operator=(const KeyIndex&) {
    clear();
    return *this;
  }

  bool empty() const { return used_ == 0; }
  size_t size() const { return used_; }
  void clear() {
    slots_.reset();
    capacity_ = used_ = 0;
  }
  // The position whose key is `key`, or -1. key_at(pos) gives a position's key.
  template <class KeyAt>
  long find(std::string_view key, KeyAt&& key_at) const {
    return capacity_ ? find(key, hash(key), key_at) : -1;
  }
  // The position of pos's key when the index holds it already; else adds
  // pos and gives -1.
  template <class KeyAt>
  long find_or_insert(uint32_t pos, KeyAt&& key_at) {
    const std::string_view key = key_at(pos);
    const uint32_t h = hash(key);
    const long at = capacity_ ? find(key, h, key_at) : -1;
    if (at < 0) add(pos, h);
    return at;
  }
  // Adds pos, whose key the index does not hold yet.
  template <class KeyAt>
  void insert(uint32_t pos, KeyAt&& key_at) {
    add(pos, hash(key_at(pos)));
  }

 private:
  static uint32_t hash(std::string_view key) {
    const size_t h = std::hash<std::string_view>{}(key);
    return static_cast<uint32_t>(h ^ (h >> 32));
  }
  template <class KeyAt>
  long find(std::string_view key, uint32_t h, KeyAt& key_at) const {
    const size_t mask = capacity_ - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      const uint64_t s = slots_[i];
      if (!s) return -1;
      if (static_cast<uint32_t>(s >> 32) == h) {
        const uint32_t pos = static_cast<uint32_t>(s) - 1;
        if (key_at(pos) == key) return static_cast<long>(pos);
      }
    }
  }
  void add(uint32_t pos, uint32_t h) {
    if ((used_ + 1) * 2 > capacity_) grow();
    place((static_cast<uint64_t>(h) << 32) | (static_cast<uint64_t>(pos) + 1));
    ++used_;
  }
  void place(uint64_t slot) {
    const size_t mask = capacity_ - 1;
    size_t i = (slot >> 32) & mask;
    while (slots_[i]) i = (i + 1) & mask;
    slots_[i] = slot;
  }
  void grow() {
    std::unique_ptr<uint64_t[]> old = std::move(slots_);
    const size_t old_capacity = capacity_;
    capacity_ = capacity_ ? capacity_ * 2 : 32;
    slots_ = std::make_unique<uint64_t[]>(capacity_);
    for (size_t i = 0; i < old_capacity; ++i)
      if (old[i]) place(old[i]);
  }

  std::unique_ptr<uint64_t[]> slots_;  // hash << 32 | position + 1; 0: free
  uint32_t capacity_ = 0, used_ = 0;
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
  void clear();

  size_t size() const { return members_.size(); }
  bool empty() const { return members_.empty(); }
  auto begin() const { return members_.begin(); }
  auto end() const { return members_.end(); }
  const std::vector<Member>& members() const { return members_; }

  friend bool operator==(const JsonObject& a, const JsonObject& b) { return a.members_ == b.members_; }

 private:
  // Small objects (the usual props) are searched linearly; large ones (a file
  // can bring any number of keys) through an index of member positions,
  // built on demand and dropped when a member is removed.
  long index_of(std::string_view key) const;
  std::vector<Member> members_;
  mutable KeyIndex index_;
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

// Memory that values keep, in bytes, for the project loader's account. Each
// cost is written here once; the reader and the field kinds add them up.
struct JsonCosts {
  static constexpr size_t VALUE = sizeof(JsonValue);
  static constexpr size_t KEY = sizeof(std::string);
  // The block of a non-empty array or object, with what the allocator adds.
  static constexpr size_t CONTAINER = 64;
  // Text beyond what a std::string holds in place.
  static constexpr size_t text(size_t length) { return length > 15 ? length + 1 : 0; }
  // An object's or array's own list of n members or items (a JsonObject's
  // members, a JsonArray's items), its key index included: the index is built
  // from INDEX_FROM members and takes at most INDEXED bytes a member.
  static constexpr size_t INDEX_FROM = 16;
  static constexpr size_t INDEXED = 32;
  static constexpr size_t object_members(size_t n) { return n * (KEY + VALUE) + (n >= INDEX_FROM ? n * INDEXED : 0); }
  static constexpr size_t array_items(size_t n) { return n * VALUE; }
};

// What a value or an object keeps in memory, by JsonCosts, its own JsonValue
// or JsonObject not counted.
size_t json_held_bytes(const JsonValue& v);
size_t json_held_bytes(const JsonObject& o);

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

// The bytes of a JSON text that are not white space between tokens, with
// each string counted by the UTF-8 bytes of its characters (an escape counts
// as the character it stands for) and each number or word as one byte: what
// the text holds, whatever its layout, escapes and number forms. Any text
// that the writer makes of the values of a text holds no more than it.
// Meant for valid JSON; other text gives some count.
size_t json_content_bytes(std::string_view text);

// Reads a JSON text a piece at a time, for callers that convert a large
// document as it is read instead of holding all of it (the project loader).
// The rules and messages are those of parse_json, whichever read is used.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text);

  // Skips white space and gives the next character, or '\0' at the end.
  char peek();
  // Skips white space and consumes c, or fails with `what` ("Expecting ...").
  void expect(char c, const char* what);
  // Skips white space; consumes c and gives true when it is next.
  bool accept(char c);
  // Skips white space; when `open` ('[' or '{') is next, checks that a
  // container may open at `depth` and consumes it.
  bool enter(char open, int depth);
  // After an array's item or an object's member: consumes the ',' before
  // the next one (true) or the closing `close` (false).
  bool next_or_close(char close);
  // A string token next after white space, as an object key: anything else
  // fails with "Expecting property name enclosed in double quotes".
  std::string read_key();
  // A string token into out (replacing its content), when one is next after
  // white space: false, and nothing read, otherwise.
  bool read_string(std::string& out);
  // One whole value; `depth` is the nesting depth of the containers around it.
  JsonValue read_value(int depth);
  // One value whose arrays and objects are held as compact text (see
  // JsonValue): memory close to the text's own, whatever the shape.
  JsonValue read_compact(int depth);
  // One value whose arrays and objects are only checked: they are given as
  // an empty one of their kind (enough to say what a member is).
  JsonValue read_shallow(int depth);
  // What the values kept by the reader's caller may still take, in bytes by
  // JsonCosts; count_kept() past it throws JsonBudgetExceeded.
  void set_budget(size_t bytes) {
    budget_ = bytes;
    spent_ = 0;
    budget_from_ = pos_;
    looked_ahead_ = false;
  }
  // The caller keeps values that take bytes more.
  void count_kept(size_t bytes) {
    spent_ += bytes;
    if (spent_ > budget_) throw JsonBudgetExceeded();
  }
  size_t spent() const { return spent_; }
  size_t budget() const { return budget_; }
  // Once per budget: true when an eighth of the budget is spent and, at the
  // pace of the text read since the budget was set, the rest of the text
  // would spend more than all of it. The caller may then look ahead (below)
  // and refuse at once what must pass the budget, instead of building
  // hundreds of megabytes of values first.
  bool time_to_look_ahead() {
    if (looked_ahead_ || !projected_past_budget(spent_, budget_, pos_ - budget_from_, text_.size() - budget_from_))
      return false;
    looked_ahead_ = true;
    return true;
  }
  // Whether `spent` of `budget`, spent over `read` bytes of a text of which
  // `total` are to be read, is an eighth of the budget and on pace to pass it.
  static bool projected_past_budget(size_t spent, size_t budget, size_t read, size_t total) {
    if (budget == SIZE_MAX || spent < budget / 8 || read == 0) return false;
    const long double pace = static_cast<long double>(spent) / static_cast<long double>(read);
    return pace * static_cast<long double>(total) > static_cast<long double>(budget);
  }
  // Looking ahead without reading: the reader stays where it is. From just
  // after an item of an array (or a member of an object), the number of
  // items (members) that follow it in the same container, counted up to its
  // end or to the first text that is plainly not JSON. Strings and numbers
  // are not checked, so a text that the reader would refuse on the way may
  // be counted further than it reads.
  size_t items_after() const;
  // The same for an object's members, giving each one's key to f as the
  // text between its quotes (escapes not decoded), until f returns false.
  void for_each_key_ahead(const std::function<bool(std::string_view)>& f) const;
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
  // Reads the array or object next, writing its compact text to out, or
  // only checking it when out is null.
  void walk(int depth, std::string* out);
  void walk_string(std::string* out);
  bool walk_whole_number(std::string* out);
  void walk_key(std::string* out);
  struct WalkFrame;
  bool walk_open(char c, int depth, std::string* out);
  void walk_place_member(WalkFrame& f, const std::string& out);
  void walk_close(const WalkFrame& f, std::string* out);

  std::string_view text_;
  size_t pos_ = 0;
  size_t budget_ = SIZE_MAX;
  size_t spent_ = 0;
  size_t budget_from_ = 0;  // where the text stood when the budget was set
  bool looked_ahead_ = false;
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
  // The same for walk(): where each open container's text starts, and for
  // objects their members so far (offsets into the text), so that a later
  // member of the same name replaces the earlier one's value in place.
  struct WalkFrame {
    bool object;
    bool replaced;  // a member was replaced: the text is laid out again at the end
    uint32_t start;
    size_t members_from;
  };
  struct WalkMember {
    uint32_t key, key_end, value, value_end;
  };
  std::vector<WalkFrame> walk_frames_;
  std::vector<WalkMember> walk_members_;
  std::vector<KeyIndex> walk_indexes_;  // one per open object, by its nesting among objects
  size_t walk_open_objects_ = 0;        // open objects: those of walk_indexes_ in use
  std::string scratch_;
};

// Writes the json.dumps(indent=2, ensure_ascii=True) layout piece by piece, so
// that records can be written without first being turned into a JsonValue.
// Calls must nest properly; the writer inserts commas, line breaks and indents.
class JsonWriter {
 public:
  // With `flush`, which is handed out and empties it whenever out has grown
  // past FLUSH_AT at a line end: a large text is written in pieces.
  explicit JsonWriter(std::string& out, std::function<void()> flush = {}) : out_(out), flush_(std::move(flush)) {}
  // Without layout: no line breaks, indents or blanks, so that the text
  // grows with what it holds, not with how deeply it nests (flush is then
  // handed out between any two items).
  enum class Layout { Indented, Compact };
  JsonWriter(std::string& out, std::function<void()> flush, Layout layout)
      : out_(out), flush_(std::move(flush)), compact_layout_(layout == Layout::Compact) {}
  static constexpr size_t FLUSH_AT = 1 << 20;

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  // The key of the next object member.
  void key(std::string_view k);
  void value(const JsonValue& v);
  void string(std::string_view s) {
    before_value();
    content_ += s.size() + 2;
    write_string(s);
  }
  void integer(int64_t v);
  void null() {
    before_value();
    ++content_;
    out_ += "null";
  }
  // What has been written so far, counted as json_content_bytes counts.
  size_t content_bytes() const { return content_; }

  // Python's repr of a float, with NaN and infinities as json.dumps writes them.
  static void write_double(std::string& out, double d);
  // A value that is not an array or object, as the writer spells it.
  static void write_scalar(std::string& out, const JsonValue& v);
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
  // A container held as compact text, laid out as the writer lays out items.
  void compact(std::string_view text);
  void before_value();
  void open(char c);
  void close(char c);
  void newline();

  std::string& out_;
  std::function<void()> flush_;
  size_t content_ = 0;
  int depth_ = 0;
  bool first_ = true;         // nothing written yet in the open container
  bool after_key_ = false;    // a key was written; its value comes next
  bool compact_layout_ = false;
};

}  // namespace quorvane
