/*
 * Converts, checks and splits UTF-8 text and reads whole numbers from it. Conversion and
 * validation both rest on decode_utf8, so they agree on what is malformed. strip, split_ws and
 * parse_whole_number first decode to code points, where one index is one character, and apply
 * is_space or decimal_value there; the first two encode their results again through append_utf8.
 * No state is kept between calls.
 */
#include "core/text/text_rules.h"

#include <unicode/uchar.h>

#include <cstring>

namespace quorvane {

namespace {
constexpr char32_t REPLACEMENT = 0xFFFD;
}  // namespace

std::u32string utf8_to_u32(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    size_t n = decode_utf8(s, i, cp);
    if (n == 0) { out.push_back(REPLACEMENT); ++i; }
    else { out.push_back(cp); i += n; }
  }
  return out;
}

bool is_valid_utf8(std::string_view s) { return find_invalid_utf8(s) == std::string_view::npos; }

size_t find_invalid_utf8(std::string_view text) {
  const size_t n = text.size();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = 0;
  while (i < n) {
    // ASCII eight bytes at a time.
    while (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      // Tests the top bit of all eight bytes at once, so byte order does not matter. A word that
      // fails is walked singly below until its non-ASCII character is passed.
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= n) break;
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    char32_t cp;
    size_t len = decode_utf8(text, i, cp);
    if (len == 0) return i;
    i += len;
  }
  return std::string_view::npos;
}

TextPosition text_position(std::string_view text, size_t pos) {
  if (pos > text.size()) pos = text.size();
  TextPosition at;
  for (size_t i = 0; i < pos; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++at.line;
      at.column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++at.column;  // counts characters, not bytes
    }
  }
  return at;
}

// U+00E9 becomes C3 A9: 0xE9 >> 6 is 3, and the low six bits are 0x29. Surrogates are not refused
// but get three bytes each, which to_tcl_utf relies on.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string u32_to_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) append_utf8(out, c);
  return out;
}

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 ||
         c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string strip(std::string_view utf8) {
  std::u32string t = utf8_to_u32(utf8);
  size_t a = 0, b = t.size();
  while (a < b && is_space(t[a])) ++a;
  while (b > a && is_space(t[b - 1])) --b;
  // Malformed input must not take this shortcut, or its bad bytes would come back instead of
  // U+FFFD.
  if (a == 0 && b == t.size() && is_valid_utf8(utf8)) return std::string(utf8);
  return u32_to_utf8(std::u32string_view(t).substr(a, b - a));
}

std::vector<std::string> split_ws(std::string_view utf8) {
  std::vector<std::string> words;
  std::u32string t = utf8_to_u32(utf8);
  size_t i = 0;
  while (i < t.size()) {
    while (i < t.size() && is_space(t[i])) ++i;
    size_t start = i;
    while (i < t.size() && !is_space(t[i])) ++i;
    if (i > start) words.push_back(u32_to_utf8(std::u32string_view(t).substr(start, i - start)));
  }
  return words;
}

bool is_decimal_digit(char32_t c) {
  if (c >= '0' && c <= '9') return true;
  if (c < 0x80) return false;
  return u_charType(static_cast<UChar32>(c)) == U_DECIMAL_DIGIT_NUMBER;
}

int decimal_value(char32_t c) {
  if (!is_decimal_digit(c)) return -1;
  // Only ASCII digits get this far with a value up to '9'; the test above refused the rest.
  if (c <= '9') return static_cast<int>(c - '0');
  return u_charDigitValue(static_cast<UChar32>(c));
}

std::optional<int32_t> parse_whole_number(std::string_view utf8) {
  std::u32string t = utf8_to_u32(utf8);
  size_t i = 0, end = t.size();
  while (i < end && is_space(t[i])) ++i;
  while (end > i && is_space(t[end - 1])) --end;
  bool negative = false;
  if (i < end && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  if (i >= end) return std::nullopt;
  int64_t value = 0;
  bool prev_digit = false;
  for (; i < end; ++i) {
    char32_t c = t[i];
    if (c == '_') {
      // An underscore must stand between two digits.
      if (!prev_digit || i + 1 >= end || decimal_value(t[i + 1]) < 0) return std::nullopt;
      prev_digit = false;
      continue;
    }
    int d = decimal_value(c);
    if (d < 0) return std::nullopt;
    value = value * 10 + d;
    // The limit is one above INT32_MAX so that "-2147483648" gets through; without the minus sign
    // the same digits fail the range check after the loop.
    if (value > int64_t{INT32_MAX} + 1) return std::nullopt;  // stops growth; range checked below
    prev_digit = true;
  }
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

}  // namespace quorvane
