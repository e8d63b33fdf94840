#include "core/export/py_literals.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <vector>

#include "core/text/text_rules.h"

namespace quorvane {

namespace {

// Python refuses decimal int literals longer than sys.get_int_max_str_digits(),
// which can be set as low as 640; longer ones are written in hexadecimal.
constexpr size_t MAX_DECIMAL_LITERAL_DIGITS = 640;


// str.isprintable of one character: not Cc, Cf, Cs, Co, Cn, Zl, Zp or Zs,
// except the ASCII space.
bool is_printable(char32_t c) {
  if (c < 0x80) return c >= 0x20 && c < 0x7f;
  constexpr uint32_t NOT_PRINTABLE = U_GC_CC_MASK | U_GC_CF_MASK | U_GC_CS_MASK | U_GC_CO_MASK |
                                     U_GC_CN_MASK | U_GC_ZL_MASK | U_GC_ZP_MASK | U_GC_ZS_MASK;
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & NOT_PRINTABLE) == 0;
}

// Characters that would end, break or visually disguise a line of source when
// written raw into a comment or the opening string: controls other than tab
// (NUL, CR, LF and the other line breaks among them), the line and paragraph
// separators, and the bidirectional formatting controls.
bool is_source_unsafe(char32_t c) {
  if (c < 0x80) return (c < 0x20 && c != '\t') || c == 0x7f;
  if (c < 0xa0) return true;
  return c == 0x2028 || c == 0x2029 || c == 0x061c || c == 0x200e || c == 0x200f ||
         (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

// ---- literal pieces ---------------------------------------------------------

constexpr char HEX_DIGITS[] = "0123456789abcdef";

// \xhh, \uhhhh or \Uhhhhhhhh, as repr writes a character it does not print.
void append_hex_escape(std::string& out, char32_t c) {
  int width;
  if (c < 0x100) { out += "\\x"; width = 2; }
  else if (c < 0x10000) { out += "\\u"; width = 4; }
  else { out += "\\U"; width = 8; }
  for (int shift = (width - 1) * 4; shift >= 0; shift -= 4) out += HEX_DIGITS[(c >> shift) & 0xF];
}

// Decimal digits (no sign, no leading zeros) as hexadecimal digits.
std::string decimal_to_hex(std::string_view digits) {
  std::vector<uint64_t> limbs;  // little-endian, base 2^64
  auto mul_add = [&limbs](uint64_t mul, uint64_t add) {
    unsigned __int128 carry = add;
    for (uint64_t& limb : limbs) {
      unsigned __int128 v = static_cast<unsigned __int128>(limb) * mul + carry;
      limb = static_cast<uint64_t>(v);
      carry = v >> 64;
    }
    if (carry != 0) limbs.push_back(static_cast<uint64_t>(carry));
  };
  constexpr size_t CHUNK = 19;  // 10^19 < 2^64
  size_t pos = 0;
  size_t n = digits.size() % CHUNK == 0 ? CHUNK : digits.size() % CHUNK;
  while (pos < digits.size()) {
    uint64_t chunk = 0, mul = 1;
    for (size_t k = 0; k < n; ++k) {
      chunk = chunk * 10 + static_cast<uint64_t>(digits[pos + k] - '0');
      mul *= 10;
    }
    mul_add(mul, chunk);
    pos += n;
    n = CHUNK;
  }
  if (limbs.empty()) return "0";
  std::string out;
  char buf[17];
  auto r = std::to_chars(buf, buf + 16, limbs.back(), 16);
  out.append(buf, r.ptr);
  for (size_t i = limbs.size() - 1; i-- > 0;) {
    for (int shift = 60; shift >= 0; shift -= 4) out += HEX_DIGITS[(limbs[i] >> shift) & 0xF];
  }
  return out;
}

// A Python int literal for a sign and ASCII digits (leading zeros allowed).
std::string py_int_literal(bool negative, std::string_view digits) {
  size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) return "0";
  digits.remove_prefix(first);
  std::string out = negative ? "-" : "";
  if (digits.size() <= MAX_DECIMAL_LITERAL_DIGITS) out += digits;
  else out += "0x" + decimal_to_hex(digits);
  return out;
}

// repr of a float (the JSON writer's form); NaN and the infinities have no
// literal, so they are written as calls of float().
std::string py_float_literal(double d) {
  if (std::isnan(d)) return "float('nan')";
  if (std::isinf(d)) return d > 0 ? "float('inf')" : "-float('inf')";
  std::string out;
  JsonWriter::write_double(out, d);
  return out;
}

bool append_literal(std::string& out, const JsonValue& v, int depth) {
  switch (v.kind()) {
    case JsonValue::Kind::Null: out += "None"; return true;
    case JsonValue::Kind::Bool: out += v.as_bool() ? "True" : "False"; return true;
    case JsonValue::Kind::Int: out += std::to_string(v.as_int()); return true;
    case JsonValue::Kind::BigInt: {
      std::string_view digits = v.as_string();
      bool negative = !digits.empty() && digits.front() == '-';
      if (negative || (!digits.empty() && digits.front() == '+')) digits.remove_prefix(1);
      out += py_int_literal(negative, digits);
      return true;
    }
    case JsonValue::Kind::Double: out += py_float_literal(v.as_double()); return true;
    case JsonValue::Kind::String: out += py_repr(v.as_string()); return true;
    case JsonValue::Kind::Array: {
      if (depth >= MAX_LITERAL_DEPTH) return false;
      out += '[';
      bool first = true;
      for (const JsonValue& item : v.as_array()) {
        if (!first) out += ", ";
        first = false;
        if (!append_literal(out, item, depth + 1)) return false;
      }
      out += ']';
      return true;
    }
    case JsonValue::Kind::Object: {
      if (depth >= MAX_LITERAL_DEPTH) return false;
      out += '{';
      bool first = true;
      for (const auto& [key, item] : v.as_object()) {
        if (!first) out += ", ";
        first = false;
        out += py_repr(key);
        out += ": ";
        if (!append_literal(out, item, depth + 1)) return false;
      }
      out += '}';
      return true;
    }
  }
  return false;
}



// ---- font rule pieces -------------------------------------------------------

// The tuple form of a font, or nullopt when some piece is neither a quoted
// string nor an integer.
std::optional<std::string> font_tuple(std::u32string_view inner) {
  std::string out = "(";
  size_t start = 0;
  bool first = true;
  while (true) {
    size_t comma = inner.find(U',', start);
    std::u32string piece = strip32(inner.substr(start, comma == std::u32string_view::npos ? inner.npos : comma - start));
    if (piece.empty()) return std::nullopt;
    if (!first) out += ", ";
    first = false;
    char32_t q = piece.front();
    if ((q == '\'' || q == '"') && piece.size() >= 2 && piece.back() == q) {
      std::u32string_view body = std::u32string_view(piece).substr(1, piece.size() - 2);
      if (body.find(q) != body.npos || body.find(U'\\') != body.npos) return std::nullopt;
      out += py_repr(u32_to_utf8(body));
    } else {
      bool negative = piece.front() == '-';
      std::u32string_view digits = std::u32string_view(piece).substr(negative ? 1 : 0);
      if (digits.empty()) return std::nullopt;
      std::string ascii;
      for (char32_t c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        ascii += static_cast<char>(c);
      }
      out += py_int_literal(negative, ascii);
    }
    if (comma == std::u32string_view::npos) break;
    start = comma + 1;
  }
  out += ')';
  return out;
}

}  // namespace

// The opening string's form of a text: backslashes doubled, double quotes
// escaped, and source-unsafe characters written as escapes, so the value of
// the string is the text itself.
std::string docstring_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : utf8_to_u32(text)) {
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (is_source_unsafe(c)) append_hex_escape(out, c);
    else append_utf8(out, c);
  }
  return out;
}

// Text for a comment line: source-unsafe characters become spaces.
void append_comment_text(std::string& out, std::string_view text) {
  if (is_ascii(text)) {
    for (char b : text) out += is_source_unsafe(static_cast<unsigned char>(b)) ? ' ' : b;
    return;
  }
  for (char32_t c : utf8_to_u32(text)) {
    if (is_source_unsafe(c)) out += ' ';
    else append_utf8(out, c);
  }
}

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char b) { return static_cast<unsigned char>(b) < 0x80; });
}

std::u32string strip32(std::u32string_view t) {
  size_t a = 0, b = t.size();
  while (a < b && is_space(t[a])) ++a;
  while (b > a && is_space(t[b - 1])) --b;
  return std::u32string(t.substr(a, b - a));
}

std::string py_repr(std::string_view text) {
  bool single = false, dbl = false;
  for (char b : text) {
    if (b == '\'') single = true;
    else if (b == '"') dbl = true;
  }
  return py_str_literal(text, single && !dbl ? '"' : '\'');
}

std::string py_str_literal(std::string_view text, char quote) {
  bool plain = true;
  for (char b : text) {
    auto u = static_cast<unsigned char>(b);
    if (u < 0x20 || u >= 0x7f || u == '\\' || b == quote) plain = false;
  }
  std::string out;
  out.reserve(text.size() + 2);
  out += quote;
  if (plain) {
    out += text;
    out += quote;
    return out;
  }
  for (char32_t c : utf8_to_u32(text)) {
    if (c == static_cast<char32_t>(quote) || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (!is_printable(c)) {
      append_hex_escape(out, c);
    } else {
      append_utf8(out, c);
    }
  }
  out += quote;
  return out;
}

std::optional<std::string> py_literal(const JsonValue& value) {
  std::string out;
  if (!append_literal(out, value, 0)) return std::nullopt;
  return out;
}


std::string _parse_font(std::string_view text) {
  std::u32string t = strip32(utf8_to_u32(text));
  if (t.empty()) return "";
  if (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
    if (auto tuple = font_tuple(std::u32string_view(t).substr(1, t.size() - 2))) return *tuple;
  }
  std::vector<std::string> words = split_ws(u32_to_utf8(t));
  if (words.size() >= 2) {
    // Only decimal digits (Nd) make a size; a word of other digit forms
    // ("²", "①") is no size, and the font is written whole as a literal.
    std::u32string size = utf8_to_u32(words[1]);
    if (std::all_of(size.begin(), size.end(), is_decimal_digit)) {
      std::string ascii;
      for (char32_t c : size) ascii += static_cast<char>('0' + decimal_value(c));
      std::string out = "(" + py_repr(words[0]) + ", " + py_int_literal(false, ascii);
      for (size_t i = 2; i < words.size(); ++i) out += ", " + py_repr(words[i]);
      return out + ")";
    }
  }
  return py_repr(u32_to_utf8(t));
}


}  // namespace quorvane
