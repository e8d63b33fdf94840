// JSON reader and writer.
//
// Written by hand because no well-kept C++ JSON library both reads and writes
// NaN and Infinity, keeps object members in order with CPython's duplicate-key
// rule, and writes floats in Python's repr form: project files must come out
// byte for byte as the Python json module writes them.
//
// Neither side recurses on the input: the reader keeps its own stack and stops
// at JSON_MAX_DEPTH, the writer walks containers with an explicit stack.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <algorithm>
#include <limits>

#include "core/json/json.h"
#include "core/text/text_rules.h"

namespace quorvane {

// ---------------------------------------------------------------- reading

namespace {

// Bytes that end a run of plain string characters: quote, backslash, control
// characters and every byte of a multi-byte UTF-8 sequence.
struct StringStops {
  bool stop[256];
  constexpr StringStops() : stop() {
    // A set entry ends a plain run. read_string_into looks at each such byte itself, and the ASCII
    // writer uses the same table to find what it must escape.
    for (int c = 0; c < 256; ++c) stop[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
  }
};
// Index it through unsigned char: a plain char from 0x80 up may be negative and would read before
// the table.
constexpr StringStops STRING_STOPS;

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Both letter cases are taken: 'b' and 'B' give 11. A character that is no hex digit gives -1,
// which callers test before using the result.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// The reader keeps a view of the text, so the caller's buffer must outlive it. A leading byte
// order mark is refused here, at offset 0, before any value is read.
JsonReader::JsonReader(std::string_view text) : text_(text) {
  if (text_.size() >= 3 && text_.substr(0, 3) == "\xEF\xBB\xBF")
    fail_at("Unexpected UTF-8 BOM", 0);
}

void JsonReader::fail(const std::string& msg) const { fail_at(msg, pos_); }

// Throws on every path, so callers carry on as if it does not return. Line and column are worked
// out from the byte offset only when an error is raised, which leaves normal reading free of line
// counting.
void JsonReader::fail_at(const std::string& msg, size_t pos) const {
  const TextPosition at = text_position(text_, pos);
  throw JsonError(msg, at.line, at.column);
}

void JsonReader::skip_ws() {
  while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
}

// Moves past blanks but not past the character it returns. '\0' stands for the end of the text,
// and a NUL byte in the text gives the same answer.
char JsonReader::peek() {
  skip_ws();
  return pos_ < text_.size() ? text_[pos_] : '\0';
}

// On a mismatch the blanks stay consumed, so an error raised next by expect points at the
// offending character and not at the blank before it.
bool JsonReader::accept(char c) {
  skip_ws();
  if (pos_ < text_.size() && text_[pos_] == c) {
    ++pos_;
    return true;
  }
  return false;
}

void JsonReader::expect(char c, const char* what) {
  if (!accept(c)) fail(what);
}

// Call it after the outermost value: blanks may follow, but a second value as in "1 2" is an error
// at the 2.
void JsonReader::finish() {
  skip_ws();
  if (pos_ != text_.size()) fail("Extra data");
}

// ---- looking ahead ----------------------------------------------------------------

namespace {

// Larger than any index into the text, so callers must test for it before they go on from the
// returned position.
constexpr size_t NOT_JSON = std::string_view::npos;

size_t skip_blank(std::string_view t, size_t i) {
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) ++i;
  return i;
}

// From a string's opening quote to just after its closing one.
size_t skip_string(std::string_view t, size_t i) {
  for (++i; i < t.size(); ++i) {
    // The character after a backslash is stepped over unseen, so an escaped quote does not end the
    // string. Escapes are not checked here; that is left to the real read.
    if (t[i] == '\\')
      ++i;
    else if (t[i] == '"')
      return i + 1;
  }
  return NOT_JSON;
}

// From a value's first character to just after it.
size_t skip_value(std::string_view t, size_t i) {
  if (i >= t.size()) return NOT_JSON;
  if (t[i] == '"') return skip_string(t, i);
  if (t[i] == '{' || t[i] == '[') {
    // Brackets are counted without matching their kinds, so "[1}" passes for a complete value. The
    // look-ahead finds extents and does not validate. Strings are skipped whole, which keeps
    // brackets inside them out of the count.
    size_t depth = 0;
    while (i < t.size()) {
      const char c = t[i];
      if (c == '"') {
        i = skip_string(t, i);
        if (i == NOT_JSON) return NOT_JSON;
        continue;
      }
      if (c == '{' || c == '[') {
        ++depth;
      } else if (c == '}' || c == ']') {
        // The first character is an opening bracket, so depth is at least 1 when a closing one is
        // met and cannot wrap below zero.
        if (--depth == 0) return i + 1;
      }
      ++i;
    }
    return NOT_JSON;
  }
  const size_t start = i;
  while (i < t.size() && t[i] != ',' && t[i] != '}' && t[i] != ']' && t[i] != ' ' && t[i] != '\t' &&
         t[i] != '\n' && t[i] != '\r')
    ++i;
  // An empty run means a delimiter stands where a value should be, as after the comma in "[1,]".
  return i > start ? i : NOT_JSON;
}

}  // namespace

// Counts the items that follow the one just read, without moving the reader. With the reader after
// the 1 in "[1, 2, [3,4]]" the result is 2, the nested array counting once. It stops at the first
// thing it cannot skip, so on malformed text the count covers just the part before that.
size_t JsonReader::items_after() const {
  size_t n = 0;
  for (size_t i = skip_blank(text_, pos_); i < text_.size() && text_[i] == ',';) {
    i = skip_value(text_, skip_blank(text_, i + 1));
    if (i == NOT_JSON) break;
    ++n;
    i = skip_blank(text_, i);
  }
  return n;
}

// Expects the reader just after a member's value. It hands f the later keys of the same object in
// order, until f returns false or the text stops looking like members. The reader does not move
// and nothing is thrown for bad text.
void JsonReader::for_each_key_ahead(const std::function<bool(std::string_view)>& f) const {
  for (size_t i = skip_blank(text_, pos_); i < text_.size() && text_[i] == ',';) {
    const size_t key = skip_blank(text_, i + 1);
    if (key >= text_.size() || text_[key] != '"') return;
    const size_t key_end = skip_string(text_, key);
    if (key_end == NOT_JSON) return;
    i = skip_blank(text_, key_end);
    if (i >= text_.size() || text_[i] != ':') return;
    i = skip_value(text_, skip_blank(text_, i + 1));
    if (i == NOT_JSON) return;
    // The key goes out as raw text between its quotes, with escapes undecoded: for "ab" starting
    // at 5, key_end is 9 and the view covers 2 bytes from 6. It is reported after its value was
    // skipped, so a key whose value is cut short is not.
    if (!f(text_.substr(key + 1, key_end - key - 2))) return;
    i = skip_blank(text_, i);
  }
}

// Reads four hex digits from at, the offset just after the 'u'; errors are placed on the 'u'
// itself. The length test comes first so that the loop stays inside the text.
uint32_t JsonReader::read_hex4(size_t at) {
  if (at + 4 > text_.size()) fail_at("Invalid \\uXXXX escape", at - 1);
  uint32_t v = 0;
  for (size_t k = 0; k < 4; ++k) {
    int h = hex_value(text_[at + k]);
    if (h < 0) fail_at("Invalid \\uXXXX escape", at - 1);
    v = (v << 4) | static_cast<uint32_t>(h);
  }
  return v;
}

// Leaves the reader after the closing quote; the colon is still to be consumed by the caller.
std::string JsonReader::read_key() {
  skip_ws();
  if (pos_ >= text_.size() || text_[pos_] != '"') fail("Expecting property name enclosed in double quotes");
  std::string s;
  read_string_into(s);
  return s;
}

// Appends the decoded string to out and does not clear it. The reader must stand on the opening
// quote. pos_ moves once, at the closing quote, so the scan runs on the local i and errors name
// their own offsets.
void JsonReader::read_string_into(std::string& out) {
  const size_t start = pos_;  // the opening quote
  const size_t n = text_.size();
  const char* p = text_.data();
  size_t i = pos_ + 1;
  for (;;) {
    size_t run = i;
    while (i < n && !STRING_STOPS.stop[static_cast<unsigned char>(p[i])]) ++i;
    // Plain characters are copied as one run, so the branches below see just the bytes that need a
    // decision.
    out.append(p + run, i - run);
    if (i >= n) fail_at("Unterminated string starting at", start);
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c == '"') {
      pos_ = i + 1;
      return;
    }
    if (c >= 0x80) {
      char32_t cp;
      // The sequence is decoded to prove it valid, then its bytes are copied unchanged.
      size_t len = decode_utf8(text_, i, cp);
      if (len == 0) fail_at("Invalid UTF-8 byte", i);
      out.append(p + i, len);
      i += len;
      continue;
    }
    if (c < 0x20) fail_at("Invalid control character at", i);
    // A backslash escape.
    if (i + 1 >= n) fail_at("Unterminated string starting at", start);
    char e = p[i + 1];
    switch (e) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        uint32_t cu = read_hex4(i + 2);
        size_t next = i + 6;
        // A low half without a high half before it has no UTF-8 form, so it is refused instead of
        // being stored.
        if (cu >= 0xDC00 && cu <= 0xDFFF)
          fail_at("Lone surrogate escape (text must be valid Unicode)", i);
        if (cu >= 0xD800 && cu <= 0xDBFF) {
          if (next + 1 < n && p[next] == '\\' && p[next + 1] == 'u') {
            uint32_t lo = read_hex4(next + 2);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
              // A pair is joined into one code point: D83D and DE00 give 0x10000 + (0x3D << 10) +
              // 0x200 = 0x1F600. A high half followed by anything but a low half falls through to
              // the error.
              append_utf8(out, 0x10000 + ((cu - 0xD800) << 10) + (lo - 0xDC00));
              i = next + 6;
              continue;
            }
          }
          fail_at("Lone surrogate escape (text must be valid Unicode)", i);
        }
        append_utf8(out, cu);
        i = next;
        continue;
      }
      default: fail_at("Invalid \\escape", i);
    }
    i += 2;
  }
}

// The reader must stand on a character of the text, as read_scalar ensures. The longest valid
// number is taken and the rest is left: "01" reads as 0 and "1." as 1, and the leftover then fails
// where a delimiter is expected.
JsonValue JsonReader::read_number() {
  const size_t start = pos_;
  const size_t n = text_.size();
  const char* p = text_.data();
  size_t i = pos_;
  if (p[i] == '-') ++i;
  if (i < n && p[i] == '0') {
    ++i;
  } else if (i < n && p[i] >= '1' && p[i] <= '9') {
    while (i < n && is_digit(p[i])) ++i;
  } else {
    fail_at("Expecting value", start);
  }
  size_t int_end = i;
  bool is_float = false;
  // The point belongs to the number only with a digit after it, and it alone makes the value a
  // double: "1.0" is a double, "1" an integer.
  if (i + 1 < n && p[i] == '.' && is_digit(p[i + 1])) {
    is_float = true;
    i += 2;
    while (i < n && is_digit(p[i])) ++i;
  }
  if (i < n && (p[i] == 'e' || p[i] == 'E')) {
    size_t j = i + 1;
    if (j < n && (p[j] == '+' || p[j] == '-')) ++j;
    if (j < n && is_digit(p[j])) {
      while (j < n && is_digit(p[j])) ++j;
      is_float = true;
      i = j;
    }  // otherwise the number ends before the 'e'
  }
  pos_ = i;
  if (!is_float) {
    // The sign does not count towards the digit limit, which is tested before any conversion and
    // so bounds the length of a big integer as well.
    size_t digits = int_end - start - (p[start] == '-' ? 1 : 0);
    if (digits > JSON_MAX_INT_DIGITS)
      fail_at("Whole number of more than " + std::to_string(JSON_MAX_INT_DIGITS) + " digits", start);
    int64_t v;
    auto r = std::from_chars(p + start, p + int_end, v);
    if (r.ec == std::errc()) return JsonValue(v);
    // Beyond 64 bits: the literal is already Python's decimal form (no
    // leading zeros; "-0" fits 64 bits).
    return JsonValue::big_int(std::string(p + start, int_end - start));
  }
  double d;
  auto r = std::from_chars(p + start, p + i, d);
  // from_chars leaves d unset when the value is out of range, so the branch must assign it on both
  // of its paths.
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow gives an infinity and underflow a zero, as Python's float().
    // Which one: the decimal exponent of the first significant digit.
    bool negative = p[start] == '-';
    long long exponent = 0;
    size_t k = start + (negative ? 1 : 0);
    long long lead = 0;  // position of the first non-zero digit relative to the point
    bool found = false;
    long long pos_in = 0;
    for (; k < i && p[k] != 'e' && p[k] != 'E'; ++k) {
      // The point is skipped so that pos_in counts digits alone; subtracting lead from int_digits
      // then gives the place of the first significant digit.
      if (p[k] == '.') continue;
      if (!found && p[k] != '0') {
        found = true;
        lead = pos_in;
      }
      ++pos_in;
    }
    long long int_digits = static_cast<long long>(int_end - start - (negative ? 1 : 0));
    if (k < i) {
      ++k;
      bool eneg = false;
      if (p[k] == '+' || p[k] == '-') eneg = p[k++] == '-';
      for (; k < i; ++k) {
        // The exponent stops growing once it reaches a thousand million, so a very long run of
        // exponent digits cannot overflow it while its sign still decides the result.
        if (exponent < 1000000000LL) exponent = exponent * 10 + (p[k] - '0');
      }
      if (eneg) exponent = -exponent;
    }
    // The value lies in [10^m, 10^(m+1)) with m = int_digits - lead - 1 + exponent.
    long long magnitude = int_digits - lead - 1 + exponent;
    // Two traces: "1e400" has int_digits 1, lead 0, exponent 400, so magnitude is 400 and d is
    // infinite. "0.001e-400" has int_digits 1, lead 3, exponent -400, so magnitude is -403 and d
    // is zero. The sign goes on afterwards, which can give -0.0.
    if (magnitude >= 0) d = std::numeric_limits<double>::infinity();
    else d = 0.0;
    if (negative) d = -d;
  } else if (r.ec != std::errc()) {
    fail_at("Expecting value", start);
  }
  return JsonValue(d);
}

// Reads a value that is not a container; an opening bracket gives "Expecting value". Blanks must
// already be skipped. Words are matched by prefix, so "nullx" yields null here and fails at the x
// when the caller looks for a delimiter.
JsonValue JsonReader::read_scalar() {
  const size_t n = text_.size();
  if (pos_ >= n) fail("Expecting value");
  std::string_view rest = text_.substr(pos_);
  switch (text_[pos_]) {
    case '"': {
      std::string s;
      read_string_into(s);
      return JsonValue(std::move(s));
    }
    case 'n':
      if (rest.starts_with("null")) { pos_ += 4; return JsonValue(); }
      break;
    case 't':
      if (rest.starts_with("true")) { pos_ += 4; return JsonValue(true); }
      break;
    case 'f':
      if (rest.starts_with("false")) { pos_ += 5; return JsonValue(false); }
      break;
    case 'N':
      if (rest.starts_with("NaN")) { pos_ += 3; return JsonValue(std::numeric_limits<double>::quiet_NaN()); }
      break;
    case 'I':
      if (rest.starts_with("Infinity")) { pos_ += 8; return JsonValue(std::numeric_limits<double>::infinity()); }
      break;
    case '-':
      // Tested ahead of read_number, which would reject a minus sign followed by a letter.
      if (rest.starts_with("-Infinity")) { pos_ += 9; return JsonValue(-std::numeric_limits<double>::infinity()); }
      return read_number();
    default:
      if (is_digit(text_[pos_])) return read_number();
      break;
  }
  fail("Expecting value");
}

// Adds the cost of the member table, then for each member the cost of its key text and whatever
// its value holds, nested containers included through the overload for values.
size_t json_held_bytes(const JsonObject& o) {
  size_t total = JsonCosts::object_members(o.size());
  for (const auto& [k, item] : o) total += JsonCosts::text(k.size()) + json_held_bytes(item);
  return total;
}

// depth is the number of containers already open around this one. False means another kind of
// value comes next and just blanks were consumed. Too deep a bracket is an error placed on the
// bracket, even if the container is empty.
bool JsonReader::enter(char open, int depth) {
  skip_ws();
  if (pos_ >= text_.size() || text_[pos_] != open) return false;
  if (depth >= JSON_MAX_DEPTH) fail("Nesting deeper than " + std::to_string(JSON_MAX_DEPTH) + " levels");
  ++pos_;
  return true;
}

// Call it after an item. True means a comma was taken and another item must follow, so a trailing
// comma as in "[1,]" is caught when that item is read. False means the container is closed.
bool JsonReader::next_or_close(char close) {
  skip_ws();
  char d = pos_ < text_.size() ? text_[pos_] : '\0';
  if (d == ',') {
    ++pos_;
    return true;
  }
  if (d != close) fail("Expecting ',' delimiter");
  ++pos_;
  return false;
}

// False leaves out as it was and the reader on the other value, so a caller can go on to try
// another kind.
bool JsonReader::read_string(std::string& out) {
  skip_ws();
  if (pos_ >= text_.size() || text_[pos_] != '"') return false;
  out.clear();
  read_string_into(out);
  return true;
}

// Reads a container into one string of compact text instead of a tree of values; scalars come back
// as ordinary values. The text is normalised by walk, so duplicate keys are already resolved in
// it.
JsonValue JsonReader::read_compact(int depth) {
  skip_ws();
  if (pos_ >= text_.size() || (text_[pos_] != '[' && text_[pos_] != '{')) return read_scalar();
  const JsonValue::Kind kind = text_[pos_] == '[' ? JsonValue::Kind::Array : JsonValue::Kind::Object;
  std::string text;
  walk(depth, &text);
  // Two characters can be nothing but "[]" or "{}", so an empty container is returned in plain
  // form and a compact value holds at least one item.
  if (text.size() == 2) return kind == JsonValue::Kind::Array ? JsonValue(JsonArray()) : JsonValue(JsonObject());
  return JsonValue::compact(kind, std::move(text));
}

// With no output string, walk still checks the syntax and depth of the whole container and moves
// past it. The result tells its kind and holds none of its items.
JsonValue JsonReader::read_shallow(int depth) {
  skip_ws();
  if (pos_ >= text_.size() || (text_[pos_] != '[' && text_[pos_] != '{')) return read_scalar();
  const bool array = text_[pos_] == '[';
  walk(depth, nullptr);
  return array ? JsonValue(JsonArray()) : JsonValue(JsonObject());
}

// A string token, copied as it stands when the writer would spell it so
// (printable ASCII without escapes), else decoded and spelt again.
void JsonReader::walk_string(std::string* out) {
  const char* p = text_.data();
  const size_t n = text_.size();
  size_t i = pos_ + 1;
  while (i < n && p[i] >= 0x20 && p[i] != '"' && p[i] != '\\' && p[i] != 0x7F) ++i;
  if (i < n && p[i] == '"') {
    if (out) out->append(p + pos_, i + 1 - pos_);
    pos_ = i + 1;
    return;
  }
  scratch_.clear();
  // pos_ still stands on the opening quote, so decoding starts over from there and the part
  // scanned above is not lost. This also checks escapes and UTF-8 when there is no output.
  read_string_into(scratch_);
  if (out) JsonWriter::write_string(*out, scratch_);
}

// A whole number of a few digits next: copied as it stands, which is how the
// writer spells it. Anything else (fractions, exponents, "-0", long or
// malformed numbers) is left to read_scalar: false.
bool JsonReader::walk_whole_number(std::string* out) {
  const char* p = text_.data();
  const size_t n = text_.size();
  size_t i = pos_;
  if (i < n && p[i] == '-') ++i;
  const size_t digits = i;
  if (i >= n || p[i] < '1' || p[i] > '9') {
    // Only a lone 0 is taken here.
    if (i >= n || p[i] != '0' || i != pos_) return false;
  }
  while (i < n && is_digit(p[i]) && i - digits < 18) ++i;
  // The scan stops after 18 digits, a length that fits in 64 bits, and one more digit hands the
  // number over. pos_ has not moved by then, so read_scalar sees it from its first character.
  if (i < n && (is_digit(p[i]) || p[i] == '.' || p[i] == 'e' || p[i] == 'E')) return false;
  // "01" is refused here; read_scalar then takes the 0, and the 1 fails as a missing delimiter.
  if (p[digits] == '0' && i - digits > 1) return false;
  if (out) out->append(p + pos_, i - pos_);
  pos_ = i;
  return true;
}

void JsonReader::walk_key(std::string* out) {
  skip_ws();
  if (pos_ >= text_.size() || text_[pos_] != '"') fail("Expecting property name enclosed in double quotes");
  // Members are recorded as offsets into the output, not as pointers, because the output string
  // may move as it grows. key is the opening quote, key_end the colon, value the byte after it;
  // value_end stays 0 until the value is complete.
  const size_t key = out ? out->size() : 0;
  walk_string(out);
  expect(':', "Expecting ':' delimiter");
  if (!out) return;
  *out += ':';
  walk_members_.push_back({static_cast<uint32_t>(key), static_cast<uint32_t>(out->size() - 1),
                           static_cast<uint32_t>(out->size()), 0});
}

// The walk's steps below run once per bracket or member of the text, so
// they are inlined into walk: as calls they cost up to a fifth more on deep
// or small containers.

// The container that c opens, at the reader. An empty one is complete at
// once: false. Otherwise it becomes the innermost open container, an
// object with its first key read: true.
[[gnu::always_inline]] inline bool JsonReader::walk_open(char c, int depth, std::string* out) {
  const bool object = c == '{';
  // The caller saw c at the reader, so the result needs no test; the call consumes the bracket and
  // enforces the depth limit, counting the containers open in this walk on top of depth.
  enter(c, depth + static_cast<int>(walk_frames_.size()));
  if (out) *out += c;
  if (accept(object ? '}' : ']')) {
    if (out) *out += object ? '}' : ']';
    return false;
  }
  // Records where the bracket stands in the output and where this container's members will begin.
  // Members of outer objects lie below that mark, the unfinished one of the enclosing object among
  // them.
  walk_frames_.push_back({object, false, static_cast<uint32_t>(out ? out->size() - 1 : 0), walk_members_.size()});
  if (object) {
    // One key index serves each level of open objects and is reused by later objects at that
    // level, so it must be emptied before the first key.
    if (walk_indexes_.size() <= walk_open_objects_) walk_indexes_.emplace_back();
    walk_indexes_[walk_open_objects_++].clear();
    walk_key(out);
  }
  return true;
}

// The member whose value just ended joins the members of object f; a member
// whose name came before takes that member's place instead.
[[gnu::always_inline]] inline void JsonReader::walk_place_member(WalkFrame& f, const std::string& out) {
  auto key_of = [&](const WalkMember& m) { return std::string_view(out).substr(m.key, m.key_end - m.key); };
  const size_t from = f.members_from;
  // The top entry is the member just finished: a nested object removed its own entries when it
  // closed. It is taken off first so that the search below does not find it.
  WalkMember m = walk_members_.back();
  m.value_end = static_cast<uint32_t>(out.size());
  walk_members_.pop_back();
  const size_t count = walk_members_.size() - from;
  const std::string_view key = key_of(m);
  long same = -1;
  KeyIndex& index = walk_indexes_[walk_open_objects_ - 1];
  auto key_at = [&](uint32_t i) { return key_of(walk_members_[from + i]); };
  // Small objects are searched in order. The index is filled with all earlier members when the
  // count first reaches INDEX_FROM, and from then on each new member is added to it.
  if (count < JsonCosts::INDEX_FROM) {
    for (size_t k = 0; k < count && same < 0; ++k)
      if (key_at(static_cast<uint32_t>(k)) == key) same = static_cast<long>(k);
  } else {
    if (index.empty())
      for (size_t k = 0; k < count; ++k) index.insert(static_cast<uint32_t>(k), key_at);
    same = index.find(key, key_at);
  }
  if (same >= 0) {
    // The old value stays in the output for now; just the offsets move to the new one, and the
    // flag makes walk_close lay the object out again.
    walk_members_[from + static_cast<size_t>(same)].value = m.value;
    walk_members_[from + static_cast<size_t>(same)].value_end = m.value_end;
    f.replaced = true;
  } else {
    // Pushed before it is indexed, because key_at(count) reads the entry from the list.
    walk_members_.push_back(m);
    if (!index.empty()) index.insert(static_cast<uint32_t>(count), key_at);
  }
}

// Container f has ended at the reader: its closing bracket is written and
// it is no longer open.
[[gnu::always_inline]] inline void JsonReader::walk_close(const WalkFrame& f, std::string* out) {
  if (out) {
    // For {"a":1,"b":2,"a":3} the output holds all three members at this point, but the entry for
    // "a" points to the value at 17, so the new layout is {"a":3,"b":2}. It is built apart because
    // its pieces are copied out of the text it replaces.
    if (f.replaced) {
      // Laid out again from its members, each in the place of its first
      // occurrence with its last value.
      std::string laid{'{'};
      for (size_t k = f.members_from; k < walk_members_.size(); ++k) {
        const WalkMember& m = walk_members_[k];
        if (k > f.members_from) laid += ',';
        // One byte more than the key takes in the colon at key_end.
        laid.append(*out, m.key, m.key_end - m.key + 1);
        laid.append(*out, m.value, m.value_end - m.value);
      }
      // Cuts back to the opening bracket. Recorded offsets of the enclosing objects lie before it
      // and stay valid.
      out->resize(f.start);
      *out += laid;
    }
    *out += f.object ? '}' : ']';
  }
  if (f.object) {
    // Drops this object's members, which leaves the enclosing object's unfinished member on top
    // again for walk_place_member.
    walk_members_.resize(f.members_from);
    --walk_open_objects_;
  }
  walk_frames_.pop_back();
}

// Checks one value and, with out given, appends it as compact text in the writer's spelling.
// Without out, no members are recorded and duplicate keys go unnoticed. The state is cleared at
// the start, since an earlier walk that threw may have left entries behind.
void JsonReader::walk(int depth, std::string* out) {
  walk_frames_.clear();
  walk_members_.clear();
  walk_open_objects_ = 0;
  for (;;) {
    // A value starts here.
    skip_ws();
    const char c = pos_ < text_.size() ? text_[pos_] : '\0';
    if (c == '[' || c == '{') {
      // True means the container has a first item to read, so the loop returns to the start of a
      // value. An empty container is a finished value and goes on below.
      if (walk_open(c, depth, out)) continue;
    } else if (c == '"') {
      walk_string(out);
    } else if (!walk_whole_number(out)) {
      JsonValue v = read_scalar();
      if (out) JsonWriter::write_scalar(*out, v);
    }

    // The value is complete: hand it to its container, close containers as they end.
    for (;;) {
      // Member offsets are 32 bits wide. The size is tested after each value and before
      // walk_place_member or walk_close uses an offset, so a truncated one is not followed.
      if (out && out->size() > UINT32_MAX) throw JsonBudgetExceeded();
      if (walk_frames_.empty()) return;
      WalkFrame& f = walk_frames_.back();
      if (f.object && out) walk_place_member(f, *out);
      if (next_or_close(f.object ? '}' : ']')) {
        if (out) *out += ',';
        if (f.object) walk_key(out);
        break;
      }
      walk_close(f, out);
    }
  }
}

// Builds the full tree from three stacks: open containers, finished values and keys awaiting their
// object. A container's items lie on top of the value stack until its closing bracket, when they
// are moved into it as a block.
JsonValue JsonReader::read_value(int depth) {
  skip_ws();
  if (pos_ >= text_.size() || (text_[pos_] != '[' && text_[pos_] != '{')) return read_scalar();

  // The stacks are members so that their storage serves later calls. They are cleared first
  // because a call that ended in an error leaves them filled.
  std::vector<Frame>& frames = frames_;
  std::vector<JsonValue>& values = values_;
  std::vector<std::string>& keys = keys_;
  frames.clear();
  values.clear();
  keys.clear();
  static const char* const NAME_EXPECTED = "Expecting property name enclosed in double quotes";

  auto read_key = [&] {
    skip_ws();
    if (pos_ >= text_.size() || text_[pos_] != '"') fail(NAME_EXPECTED);
    keys.emplace_back();
    read_string_into(keys.back());
    expect(':', "Expecting ':' delimiter");
  };

  for (;;) {
    // A value starts here.
    skip_ws();
    JsonValue v;
    char c = pos_ < text_.size() ? text_[pos_] : '\0';
    if (c == '[' || c == '{') {
      // Tested before the bracket is consumed, so the error points at it. With depth 0, exactly
      // JSON_MAX_DEPTH nested containers are accepted.
      if (depth + static_cast<int>(frames.size()) >= JSON_MAX_DEPTH)
        fail("Nesting deeper than " + std::to_string(JSON_MAX_DEPTH) + " levels");
      ++pos_;
      bool object = c == '{';
      if (accept(object ? '}' : ']')) {
        if (object) v = JsonValue(JsonObject());
        else v = JsonValue(JsonArray());
      } else {
        // Keeps the stack heights at the opening: whatever lies above them when the container
        // closes is its own.
        frames.push_back({object, values.size(), keys.size()});
        if (object) read_key();
        continue;
      }
    } else {
      v = read_scalar();
    }

    // Hand the finished value to its container; close containers as they end.
    for (;;) {
      if (frames.empty()) return v;
      values.push_back(std::move(v));
      // A copy is enough, since the frame is not changed after it is pushed.
      const Frame f = frames.back();
      skip_ws();
      char d = pos_ < text_.size() ? text_[pos_] : '\0';
      if (d == ',') {
        ++pos_;
        if (f.object) read_key();
        break;
      }
      if (d != (f.object ? '}' : ']')) fail("Expecting ',' delimiter");
      ++pos_;
      size_t count = values.size() - f.values_from;
      if (f.object) {
        JsonObject o;
        o.reserve(count);
        // One key was read for each value, so key k and value k belong together. Setting them in
        // text order leaves a repeated key to the object's own rule for duplicates.
        for (size_t k = 0; k < count; ++k)
          o.set(std::move(keys[f.keys_from + k]), std::move(values[f.values_from + k]));
        keys.resize(f.keys_from);
        v = JsonValue(std::move(o));
      } else {
        JsonArray a(std::make_move_iterator(values.begin() + static_cast<long>(f.values_from)),
                    std::make_move_iterator(values.end()));
        v = JsonValue(std::move(a));
      }
      // Cut back before the finished container goes round the loop as a value. For [1,[2]] the
      // inner array starts at 1, takes the 2, cuts the stack to one entry, and is then pushed as
      // the second item of the outer array.
      values.resize(f.values_from);
      frames.pop_back();
    }
  }
}

// Measures content apart from layout and spelling: two for a string's quotes plus its decoded
// bytes, and one for each bracket, comma, colon, number or word. {"a":12} gives 1 + 3 + 1 + 1 + 1
// = 7. JsonWriter adds up content_ by the same rule for values written piece by piece, so a change
// here must be made there too.
size_t json_content_bytes(std::string_view text) {
  const char* p = text.data();
  const size_t n = text.size();
  size_t count = 0;
  size_t i = 0;
  while (i < n) {
    const char c = p[i];
    if (is_ws(c)) {
      ++i;
    } else if (c == '"') {
      count += 2;
      for (++i; i < n && p[i] != '"'; ++i) {
        if (p[i] != '\\') {
          ++count;
          continue;
        }
        if (i + 1 < n && p[i + 1] == 'u' && i + 5 < n) {
          // The UTF-8 length of the character; a surrogate pair's halves take 2 each.
          unsigned cu = 0;
          for (size_t k = i + 2; k < i + 6; ++k) cu = cu * 16 + static_cast<unsigned>(std::max(hex_value(p[k]), 0));
          count += cu < 0x80 ? 1 : cu < 0x800 ? 2 : (cu >= 0xD800 && cu <= 0xDFFF) ? 2 : 3;
          // Stops on the last hex digit; the loop's own increment leaves it.
          i += 5;
        } else {
          ++count;
          ++i;
        }
      }
      ++i;
    } else if (c == '[' || c == ']' || c == '{' || c == '}' || c == ',' || c == ':') {
      ++count;
      ++i;
    } else {
      // A number or a word.
      ++count;
      while (i < n && !is_ws(p[i]) && p[i] != ',' && p[i] != ']' && p[i] != '}' && p[i] != ':' && p[i] != '"') ++i;
    }
  }
  return count;
}

// finish must come after read_value: it is what turns text after the value into an error.
JsonValue parse_json(std::string_view text) {
  JsonReader reader(text);
  JsonValue v = reader.read_value(0);
  reader.finish();
  return v;
}

// ---------------------------------------------------------------- writing

void JsonWriter::write_string(std::string& out, std::string_view s, Escape escape) {
  static const char HEX[] = "0123456789abcdef";
  auto escape_unit = [&](uint32_t u) {
    // Exactly four hex digits are written, so u must fit in 16 bits; larger code points are split
    // into a pair first.
    char buf[6] = {'\\', 'u', HEX[(u >> 12) & 15], HEX[(u >> 8) & 15], HEX[(u >> 4) & 15], HEX[u & 15]};
    out.append(buf, 6);
  };
  const bool ascii = escape == Escape::Ascii;
  out += '"';
  const char* p = s.data();
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    size_t run = i;
    if (ascii) {
      while (i < n && !STRING_STOPS.stop[static_cast<unsigned char>(p[i])] && p[i] != 0x7F) ++i;
    } else {
      for (; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(p[i]);
        if (c < 0x20 || c == '"' || c == '\\') break;
      }
    }
    out.append(p + run, i - run);
    if (i >= n) break;
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': if (ascii) out += "\\b"; else escape_unit(c); break;
        case '\f': if (ascii) out += "\\f"; else escape_unit(c); break;
        default: escape_unit(c); break;
      }
      ++i;
      continue;
    }
    char32_t cp;
    size_t len = decode_utf8(s, i, cp);
    if (len == 0) throw std::invalid_argument("text that is not valid UTF-8 cannot be written");
    if (cp >= 0x10000) {
      // The reverse of the reader's joining: 0x1F600 less 0x10000 is 0xF600, whose upper part 0x3D
      // gives d83d and lower ten bits 0x200 give de00.
      cp -= 0x10000;
      escape_unit(0xD800 + (cp >> 10));
      escape_unit(0xDC00 + (cp & 0x3FF));
    } else {
      escape_unit(cp);
    }
    i += len;
  }
  out += '"';
}

void JsonWriter::write_double(std::string& out, double d) {
  if (std::isnan(d)) {
    out += "NaN";
    return;
  }
  if (std::isinf(d)) {
    out += d < 0 ? "-Infinity" : "Infinity";
    return;
  }
  // Shortest digits that read back as d, then Python's repr layout: plain
  // notation while the decimal exponent lies in [-4, 16), exponent form else.
  char buf[64];
  // Scientific form puts one digit before the point, so the digits and the exponent can be taken
  // apart and laid out anew: 1234.5 arrives as 1.2345e+03, giving digits 12345 and exp10 3.
  auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
  size_t epos = sci.find('e');
  std::string_view mant = sci.substr(0, epos);
  bool negative = !mant.empty() && mant[0] == '-';
  if (negative) mant.remove_prefix(1);
  char digits[32];
  size_t nd = 0;
  for (char c : mant)
    if (c != '.') digits[nd++] = c;
  int exp10 = 0;
  // from_chars accepts a minus but no plus, so the plus is stepped over while a minus is left for
  // it to read.
  std::from_chars(sci.data() + epos + (sci[epos + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp10);

  if (negative) out += '-';
  if (exp10 >= -4 && exp10 < 16) {
    // 0.00012 has digits 12 and exp10 -4, so three zeros follow "0.".
    if (exp10 < 0) {
      out += "0.";
      out.append(static_cast<size_t>(-exp10 - 1), '0');
      out.append(digits, nd);
    } else {
      size_t int_len = static_cast<size_t>(exp10) + 1;
      // All digits lie before the point: 100 has the single digit 1 and int_len 3, so two zeros
      // fill it up. The ".0" keeps it a float when read back. Zero takes this path as well and
      // comes out as "0.0", or "-0.0" with its sign.
      if (nd <= int_len) {
        out.append(digits, nd);
        out.append(int_len - nd, '0');
        out += ".0";
      } else {
        out.append(digits, int_len);
        out += '.';
        out.append(digits + int_len, nd - int_len);
      }
    }
    return;
  }
  out += digits[0];
  if (nd > 1) {
    out += '.';
    out.append(digits + 1, nd - 1);
  }
  out += 'e';
  out += exp10 < 0 ? '-' : '+';
  int ae = exp10 < 0 ? -exp10 : exp10;
  // The exponent has at least two digits, as in 1e-05 and 1e+16.
  if (ae < 10) out += '0';
  out += std::to_string(ae);
}

// Called between tokens, where the text so far can be handed on, so the size test sits here and
// also runs in compact layout, where no line break is written. The indent is two blanks for each
// open container.
void JsonWriter::newline() {
  if (out_.size() >= FLUSH_AT && flush_) flush_();
  if (compact_layout_) return;
  out_ += '\n';
  out_.append(static_cast<size_t>(depth_) * 2, ' ');
}

// Writes to a given string without touching the writer's layout state, which lets walk use it. A
// container writes nothing; walk passes just what read_scalar returned.
void JsonWriter::write_scalar(std::string& out, const JsonValue& v) {
  switch (v.kind()) {
    case JsonValue::Kind::Null: out += "null"; break;
    case JsonValue::Kind::Bool: out += v.as_bool() ? "true" : "false"; break;
    case JsonValue::Kind::Int: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, v.as_int());
      out.append(buf, static_cast<size_t>(r.ptr - buf));
      break;
    }
    case JsonValue::Kind::BigInt: out += v.as_string(); break;
    case JsonValue::Kind::Double: write_double(out, v.as_double()); break;
    case JsonValue::Kind::String: write_string(out, v.as_string()); break;
    default: break;
  }
}

// The compact text already spells every token as the writer does; only the
// layout is added: line breaks and indents around items, a blank after colons.
void JsonWriter::compact(std::string_view text) {
  // Places the comma and line break as for any other value. The whole text is then counted at
  // once, since the loops below do not add to content_.
  before_value();
  content_ += json_content_bytes(text);
  if (compact_layout_) {
    // In pieces, so that a large value is never held whole a second time.
    for (size_t at = 0; at < text.size();) {
      const size_t piece = std::min(text.size() - at, FLUSH_AT);
      out_.append(text.data() + at, piece);
      at += piece;
      if (at < text.size() && out_.size() >= FLUSH_AT && flush_) flush_();
    }
    first_ = false;
    return;
  }
  const char* p = text.data();
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    switch (p[i]) {
      case '"': {
        // No bound is tested in this scan, so the text must be well formed with every string
        // closed. A backslash takes the next character with it, so an escaped quote does not end
        // the string.
        size_t j = i + 1;
        while (p[j] != '"') j += p[j] == '\\' ? 2 : 1;
        out_.append(p + i, j + 1 - i);
        i = j + 1;
        break;
      }
      case '[':
      case '{':
        out_ += p[i];
        // An empty container stays on one line as "[]" or "{}", as open followed directly by close
        // writes it.
        if (p[i + 1] == ']' || p[i + 1] == '}') {
          out_ += p[i + 1];
          i += 2;
          break;
        }
        ++depth_;
        newline();
        ++i;
        break;
      case ']':
      case '}':
        // Lowered before the line break, so the bracket lines up with the line that opened it.
        // Balanced brackets bring depth_ back to its value at entry.
        --depth_;
        newline();
        out_ += p[i++];
        break;
      case ',':
        out_ += ',';
        newline();
        ++i;
        break;
      case ':':
        out_ += ": ";
        ++i;
        break;
      default: {
        size_t j = i;
        while (j < n && p[j] != ',' && p[j] != ']' && p[j] != '}') ++j;
        out_.append(p + i, j - i);
        i = j;
      }
    }
  }
  // The value counts as an item of its container, so the next one gets a comma.
  first_ = false;
}

// Runs before every value. After a key the separator is already written, and at the outermost
// level there is none; otherwise the value is an array item and gets a comma, unless it is the
// first, and a line of its own.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (depth_ == 0) return;
  if (!first_) {
    out_ += ',';
    ++content_;
  }
  newline();
  first_ = false;
}

// Must be called inside an open object and followed by exactly one value, which after_key_ keeps
// on the same line.
void JsonWriter::key(std::string_view k) {
  if (!first_) {
    out_ += ',';
    ++content_;
  }
  newline();
  first_ = false;
  // The 3 covers two quotes and the colon. The blank after the colon is layout and is not counted.
  content_ += k.size() + 3;
  write_string(out_, k);
  out_ += compact_layout_ ? ":" : ": ";
  after_key_ = true;
}

// before_value must run first, as it needs the state of the enclosing container; depth_ and first_
// then describe the new one.
void JsonWriter::open(char c) {
  before_value();
  out_ += c;
  ++content_;
  ++depth_;
  first_ = true;
}

void JsonWriter::close(char c) {
  --depth_;
  // first_ is still set when nothing was written since open, so an empty container gets no line
  // break.
  if (!first_) newline();
  out_ += c;
  ++content_;
  // The enclosing container now has an item, so its next one needs a comma. This is why first_ can
  // be one flag and not a stack.
  first_ = false;
}

void JsonWriter::integer(int64_t v) {
  before_value();
  ++content_;
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, static_cast<size_t>(r.ptr - buf));
}

// Writes one value and all it contains in document order, without recursion. The frames point into
// the tree, so root must not change during the call.
void JsonWriter::value(const JsonValue& root) {
  // Containers still being written, with the position of their next member.
  struct Frame {
    const JsonValue* container;
    size_t next;
  };
  std::vector<Frame> stack;
  const JsonValue* v = &root;
  for (;;) {
    switch (v->kind()) {
      case JsonValue::Kind::Null: null(); break;
      case JsonValue::Kind::Bool: before_value(); ++content_; out_ += v->as_bool() ? "true" : "false"; break;
      case JsonValue::Kind::Int: integer(v->as_int()); break;
      case JsonValue::Kind::BigInt: before_value(); ++content_; out_ += v->as_string(); break;
      case JsonValue::Kind::Double: before_value(); ++content_; write_double(out_, v->as_double()); break;
      case JsonValue::Kind::String: string(v->as_string()); break;
      case JsonValue::Kind::Array:
      case JsonValue::Kind::Object:
        // A container held as compact text is written in one go and gets no frame; one held as
        // items is opened here and its items are fetched below.
        if (const std::string* text = v->compact_text()) {
          compact(*text);
        } else if (v->is_array()) {
          begin_array();
          stack.push_back({v, 0});
        } else {
          begin_object();
          stack.push_back({v, 0});
        }
        break;
    }
    // Find the next value to write, closing finished containers.
    v = nullptr;
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.container->is_array()) {
        const JsonArray& a = f.container->as_array();
        if (f.next < a.size()) {
          v = &a[f.next++];
          break;
        }
        end_array();
      } else {
        const auto& m = f.container->as_object().members();
        if (f.next < m.size()) {
          // The key goes out before the loop returns to the switch, so the value written next
          // follows it directly.
          key(m[f.next].first);
          v = &m[f.next++].second;
          break;
        }
        end_object();
      }
      stack.pop_back();
    }
    // No container has anything left. A scalar root comes here at once, as it pushed no frame.
    if (!v) return;
  }
}

// The whole text is gathered in one string in memory and returned; the reserve just saves the
// first few regrowths.
std::string dump_json(const JsonValue& value) {
  std::string out;
  out.reserve(256);
  JsonWriter w(out);
  w.value(value);
  return out;
}

}  // namespace quorvane
