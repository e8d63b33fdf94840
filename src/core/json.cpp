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
#include <limits>

#include "core/json.h"
#include "core/text_rules.h"

namespace quorvane {

// ---------------------------------------------------------------- reading

namespace {

// Bytes that end a run of plain string characters: quote, backslash, control
// characters and every byte of a multi-byte UTF-8 sequence.
struct StringStops {
  // Indexed by byte value, so every lookup casts to unsigned char first: a plain char may be
  // signed, and a byte such as 0xC3 would then give a negative index.
  bool stop[256];
  constexpr StringStops() : stop() {
    for (int c = 0; c < 256; ++c) stop[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
  }
};
constexpr StringStops STRING_STOPS;

bool is_ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives 0 to 15, or -1 for a character that is no hex digit. The sign must be tested before the
// result is made unsigned.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// text_ is a view, so the bytes behind it must outlive the reader. A byte-order mark is refused
// here by name; skip_ws does not skip it, so reading on would only report "Expecting value".
JsonReader::JsonReader(std::string_view text) : text_(text) {
  if (text_.size() >= 3 && text_.substr(0, 3) == "\xEF\xBB\xBF")
    fail_at("Unexpected UTF-8 BOM", 0);
}

void JsonReader::fail(const std::string& msg) const { fail_at(msg, pos_); }

// Line and column are worked out from the byte offset here, when an error is raised, so normal
// reading has nothing but pos_ to keep up to date.
void JsonReader::fail_at(const std::string& msg, size_t pos) const {
  const TextPosition at = text_position(text_, pos);
  throw JsonError(msg, at.line, at.column);
}

void JsonReader::skip_ws() {
  while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
}

// Moves pos_ past the white space but not past the character returned. A NUL byte in the text
// looks the same as the end; finish tells the two apart by position.
char JsonReader::peek() {
  skip_ws();
  return pos_ < text_.size() ? text_[pos_] : '\0';
}

// White space stays skipped even when c is not next, so an error raised by expect points at the
// offending character and not at the gap before it.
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

void JsonReader::finish() {
  skip_ws();
  if (pos_ != text_.size()) fail("Extra data");
}

// `at` is the position of the first of four hex digits, so at - 1, where errors are reported, is
// the 'u'. The result is at most 0xFFFF, one UTF-16 unit; pairing surrogates is left to
// read_string_into.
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

// Leaves the colon to the caller and charges nothing to the budget, unlike the lambda of the same
// name in read_value.
std::string JsonReader::read_key() {
  skip_ws();
  if (pos_ >= text_.size() || text_[pos_] != '"') fail("Expecting property name enclosed in double quotes");
  std::string s;
  read_string_into(s);
  return s;
}

// Requires pos_ to be on the opening quote. Works on a local index and moves pos_ past the closing
// quote only on success; the decoded text is appended to out, which is not cleared first.
void JsonReader::read_string_into(std::string& out) {
  const size_t start = pos_;  // the opening quote
  const size_t n = text_.size();
  const char* p = text_.data();
  size_t i = pos_ + 1;
  for (;;) {
    // Plain characters are copied a whole run at a time; the run may be empty when two stop bytes
    // follow each other.
    size_t run = i;
    while (i < n && !STRING_STOPS.stop[static_cast<unsigned char>(p[i])]) ++i;
    out.append(p + run, i - run);
    if (i >= n) fail_at("Unterminated string starting at", start);
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c == '"') {
      pos_ = i + 1;
      return;
    }
    if (c >= 0x80) {
      // Multi-byte characters are decoded only to check them; their original bytes are then copied
      // unchanged.
      char32_t cp;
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
        // A low surrogate can only be the second half of a pair, and those are consumed together
        // with their first half below, so one met here has no partner.
        if (cu >= 0xDC00 && cu <= 0xDFFF)
          fail_at("Lone surrogate escape (text must be valid Unicode)", i);
        if (cu >= 0xD800 && cu <= 0xDBFF) {
          if (next + 1 < n && p[next] == '\\' && p[next + 1] == 'u') {
            uint32_t lo = read_hex4(next + 2);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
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

// Finds the extent of the number by the JSON grammar first and converts exactly that range
// afterwards. Text that does not fit simply ends the number: "01" reads as 0 and "1." as 1, and
// the caller then fails on what is left. Requires pos_ to be on '-' or a digit.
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
    // The sign does not count towards the digit limit.
    size_t digits = int_end - start - (p[start] == '-' ? 1 : 0);
    if (digits > JSON_MAX_INT_DIGITS)
      fail_at("Whole number of more than " + std::to_string(JSON_MAX_INT_DIGITS) + " digits", start);
    // from_chars sets v only on success; when the literal does not fit, v is never read and the
    // text itself is kept instead.
    int64_t v;
    auto r = std::from_chars(p + start, p + int_end, v);
    if (r.ec == std::errc()) return JsonValue(v);
    // Beyond 64 bits: the literal is already Python's decimal form (no
    // leading zeros; "-0" fits 64 bits).
    return JsonValue::big_int(std::string(p + start, int_end - start));
  }
  // On a result out of range from_chars leaves d unset and does not say whether the value was too
  // large or too small, so the branch below must assign d in either case.
  double d;
  auto r = std::from_chars(p + start, p + i, d);
  if (r.ec == std::errc::result_out_of_range) {
    // Overflow gives an infinity and underflow a zero, as Python's float().
    // Which one: the decimal exponent of the first significant digit.
    bool negative = p[start] == '-';
    long long exponent = 0;
    size_t k = start + (negative ? 1 : 0);
    // Example: "0.001e-400" has its first non-zero digit at position 3 (the point is not counted)
    // and one digit before the point, so the magnitude is 1 - 3 - 1 - 400 = -403 and the result is
    // zero. "123e400" gives 3 - 0 - 1 + 400 = 402, an infinity.
    long long lead = 0;  // position of the first non-zero digit relative to the point
    bool found = false;
    long long pos_in = 0;
    for (; k < i && p[k] != 'e' && p[k] != 'E'; ++k) {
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
        // The exponent stops growing once it reaches 1000000000, so a very long run of exponent
        // digits cannot overflow the integer.
        if (exponent < 1000000000LL) exponent = exponent * 10 + (p[k] - '0');
      }
      if (eneg) exponent = -exponent;
    }
    // The value lies in [10^m, 10^(m+1)) with m = int_digits - lead - 1 + exponent.
    long long magnitude = int_digits - lead - 1 + exponent;
    if (magnitude >= 0) d = std::numeric_limits<double>::infinity();
    else d = 0.0;
    // Applied to zero as well, so a tiny negative number becomes -0.0.
    if (negative) d = -d;
  } else if (r.ec != std::errc()) {
    fail_at("Expecting value", start);
  }
  return JsonValue(d);
}

// Does not skip white space; callers do that first. Words are matched as prefixes, so "nullx"
// gives null and leaves the 'x' to be rejected by whatever reads next. "-Infinity" has to be tried
// before read_number, which would fail on the 'I'.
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
      if (rest.starts_with("-Infinity")) { pos_ += 9; return JsonValue(-std::numeric_limits<double>::infinity()); }
      return read_number();
    default:
      if (is_digit(text_[pos_])) return read_number();
      break;
  }
  fail("Expecting value");
}

// Charges add up over one read_value call and are not given back when a container closes. Reaching
// the budget exactly is still allowed.
void JsonReader::spend(size_t bytes) {
  spent_ += bytes;
  if (spent_ > budget_) throw JsonBudgetExceeded();
}

// Walks the tree with its own stack, so deep nesting cannot exhaust the call stack. A container
// pays for its members' slots, and each member adds its text or contents when it is popped. With
// 40-byte values, an array of a number and a 20-character string costs 64 + 2 * 40 + 21 = 165.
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
    } else if (v->is_array()) {
      total += JsonCosts::CONTAINER + v->as_array().size() * JsonCosts::VALUE;
      for (const JsonValue& item : v->as_array()) todo.push_back(&item);
    } else if (v->is_object()) {
      total += JsonCosts::CONTAINER;
      for (const auto& [k, item] : v->as_object()) {
        total += JsonCosts::KEY + JsonCosts::VALUE + JsonCosts::text(k.size());
        todo.push_back(&item);
      }
      // Large objects carry a hash index of their keys.
      if (v->as_object().size() >= 16) total += v->as_object().size() * 48;
    }
  }
  return total;
}

// The outer loop starts a value; the inner loop hands a finished one to its container and closes
// containers that end there. For [1,{"a":2}] the stack values_ holds 1, then 1 and 2; at '}' the 2
// is folded into an object, which becomes the next finished value and is pushed beside the 1; at
// ']' both move into the array, no frame remains and the array is returned.
JsonValue JsonReader::read_value(int depth) {
  spent_ = 0;
  skip_ws();
  if (pos_ >= text_.size() || (text_[pos_] != '[' && text_[pos_] != '{')) return read_scalar();

  std::vector<Frame>& frames = frames_;
  std::vector<JsonValue>& values = values_;
  std::vector<std::string>& keys = keys_;
  // An earlier call that threw may have left entries behind. Clearing drops them but keeps the
  // capacity for reuse.
  frames.clear();
  values.clear();
  keys.clear();
  static const char* const NAME_EXPECTED = "Expecting property name enclosed in double quotes";

  // Reads the key straight into its slot on keys_, charges for it and consumes the colon, so that
  // the outer loop can go on with the member's value.
  auto read_key = [&] {
    skip_ws();
    if (pos_ >= text_.size() || text_[pos_] != '"') fail(NAME_EXPECTED);
    keys.emplace_back();
    read_string_into(keys.back());
    spend(JsonCosts::READ_KEY + 2 * JsonCosts::text(keys.back().size()));
    expect(':', "Expecting ':' delimiter");
  };

  for (;;) {
    // A value starts here.
    skip_ws();
    JsonValue v;
    char c = pos_ < text_.size() ? text_[pos_] : '\0';
    if (c == '[' || c == '{') {
      // The sum is the number of containers already open around this one. From depth 0, the 1000th
      // nested container is accepted and the 1001st refused.
      if (depth + static_cast<int>(frames.size()) >= JSON_MAX_DEPTH)
        fail("Nesting deeper than " + std::to_string(JSON_MAX_DEPTH) + " levels");
      ++pos_;
      bool object = c == '{';
      spend(JsonCosts::CONTAINER);
      // An empty container is finished at once and gets no frame. A frame therefore always expects
      // a member next, which is why the trailing comma in "[1,]" fails with "Expecting value".
      if (accept(object ? '}' : ']')) {
        if (object) v = JsonValue(JsonObject());
        else v = JsonValue(JsonArray());
      } else {
        // The stack sizes must be recorded before the first key is read, so that keys_from points
        // at that key.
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
      spend(JsonCosts::READ_MEMBER + (v.is_string() || v.is_big_int() ? JsonCosts::text(v.as_string().size()) : 0));
      values.push_back(std::move(v));
      // Copied because the frame is popped below while its positions are still in use.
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
      // Inner containers have already been folded into single values, so everything above
      // values_from belongs to this container.
      size_t count = values.size() - f.values_from;
      if (f.object) {
        JsonObject o;
        o.reserve(count);
        // Keys are set in reading order, so a duplicate keeps its first place and takes the last
        // value: {"a":1,"b":2,"a":3} becomes a = 3, b = 2.
        for (size_t k = 0; k < count; ++k)
          o.set(std::move(keys[f.keys_from + k]), std::move(values[f.values_from + k]));
        keys.resize(f.keys_from);
        v = JsonValue(std::move(o));
      } else {
        JsonArray a(std::make_move_iterator(values.begin() + static_cast<long>(f.values_from)),
                    std::make_move_iterator(values.end()));
        v = JsonValue(std::move(a));
      }
      // Drops the moved-from slots before the loop goes round and pushes v as a member of the
      // enclosing container.
      values.resize(f.values_from);
      frames.pop_back();
    }
  }
}

// Sets no budget, so the default of SIZE_MAX applies. finish is needed because read_value stops
// right after the value and would leave trailing text unnoticed.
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
      // Bytes from 0x80 up pass through unchecked in this mode, so the decoding further down is
      // reached only for Escape::Ascii.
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
        // The remaining control characters, and in Ascii mode also 0x7F, which the run above stops
        // at.
        default: escape_unit(c); break;
      }
      ++i;
      continue;
    }
    char32_t cp;
    size_t len = decode_utf8(s, i, cp);
    // By now out already holds the opening quote and the text before the bad byte; they are not
    // taken back.
    if (len == 0) throw std::invalid_argument("text that is not valid UTF-8 cannot be written");
    if (cp >= 0x10000) {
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
  // from_chars does not accept a leading '+', so it is skipped; a '-' is left in place for it to
  // read.
  std::from_chars(sci.data() + epos + (sci[epos + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp10);

  if (negative) out += '-';
  if (exp10 >= -4 && exp10 < 16) {
    if (exp10 < 0) {
      out += "0.";
      // For 0.00012 the exponent is -4, so three zeros go between the point and the digits 12.
      out.append(static_cast<size_t>(-exp10 - 1), '0');
      out.append(digits, nd);
    } else {
      size_t int_len = static_cast<size_t>(exp10) + 1;
      if (nd <= int_len) {
        out.append(digits, nd);
        out.append(int_len - nd, '0');
        // The ".0" makes the reader take the number as a double again and not as a whole number.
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

void JsonWriter::newline() {
  out_ += '\n';
  out_.append(static_cast<size_t>(depth_) * 2, ' ');
}

// Writes what separates a value from the text before it. After a key nothing is needed, since key
// has written the comma and indent; at depth 0 the value is the root; otherwise it is an array
// element on a line of its own.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (depth_ == 0) return;
  if (!first_) out_ += ',';
  newline();
  first_ = false;
}

// Must be followed by exactly one value: after_key_ stays set until before_value clears it, and
// that keeps the value on the key's line.
void JsonWriter::key(std::string_view k) {
  if (!first_) out_ += ',';
  newline();
  first_ = false;
  write_string(out_, k);
  out_ += ": ";
  after_key_ = true;
}

// The separator has to come before depth_ grows, so that the bracket is indented as a member of
// the enclosing container.
void JsonWriter::open(char c) {
  before_value();
  out_ += c;
  ++depth_;
  first_ = true;
}

// The depth drops first, so the closing bracket lines up with the line that opened the container.
// If nothing was written inside, first_ is still true and the result is "[]" or "{}" on one line.
// Afterwards first_ is false because the closed container is itself a member of the one around it.
void JsonWriter::close(char c) {
  --depth_;
  if (!first_) newline();
  out_ += c;
  first_ = false;
}

void JsonWriter::integer(int64_t v) {
  before_value();
  // The longest value, -9223372036854775808, takes 20 characters.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, static_cast<size_t>(r.ptr - buf));
}

// Each turn writes one value, or just the opening bracket of a container, and then looks for the
// next. Frames point into root, so nothing is copied and root must not change meanwhile. It may
// also be called between begin and end calls, as it shares their depth and comma state.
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
      case JsonValue::Kind::Bool: before_value(); out_ += v->as_bool() ? "true" : "false"; break;
      case JsonValue::Kind::Int: integer(v->as_int()); break;
      // The stored digits go out without quotes, as a number.
      case JsonValue::Kind::BigInt: before_value(); out_ += v->as_string(); break;
      case JsonValue::Kind::Double: before_value(); write_double(out_, v->as_double()); break;
      case JsonValue::Kind::String: string(v->as_string()); break;
      case JsonValue::Kind::Array: begin_array(); stack.push_back({v, 0}); break;
      case JsonValue::Kind::Object: begin_object(); stack.push_back({v, 0}); break;
    }
    // Find the next value to write, closing finished containers.
    v = nullptr;
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.container->is_array()) {
        const JsonArray& a = f.container->as_array();
        if (f.next < a.size()) {
          // The position moves on before the element is written, so after a nested container
          // closes its parent resumes at the next member.
          v = &a[f.next++];
          break;
        }
        end_array();
      } else {
        const auto& m = f.container->as_object().members();
        if (f.next < m.size()) {
          key(m[f.next].first);
          v = &m[f.next++].second;
          break;
        }
        end_object();
      }
      stack.pop_back();
    }
    // No next value means that every container is closed and root is complete.
    if (!v) return;
  }
}

std::string dump_json(const JsonValue& value) {
  std::string out;
  out.reserve(256);
  JsonWriter w(out);
  w.value(value);
  return out;
}

}  // namespace quorvane
