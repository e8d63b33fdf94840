// Text rules shared by the editor, the dialogs, the file reader and the
// exporters: the white-space set, whole-number text, UTF-8 <-> code points.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// The one UTF-8 decoder: decodes the well-formed sequence at text[i] into c
// and returns its length in bytes, or returns 0 when none starts there
// (refused: stray continuation bytes, overlong forms, surrogates, anything
// above U+10FFFF, a sequence cut short by the end of text). Inline: the JSON
// reader calls it for every character outside ASCII.
inline size_t decode_utf8(std::string_view text, size_t i, char32_t& c) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = b(i);
  if (lead < 0x80) {
    c = lead;
    return 1;
  }
  size_t n;
  char32_t cp, min;
  if (lead >= 0xC2 && lead <= 0xDF) { n = 2; cp = lead & 0x1F; min = 0x80; }
  else if (lead >= 0xE0 && lead <= 0xEF) { n = 3; cp = lead & 0x0F; min = 0x800; }
  else if (lead >= 0xF0 && lead <= 0xF4) { n = 4; cp = lead & 0x07; min = 0x10000; }
  else return 0;
  if (i + n > text.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  c = cp;
  return n;
}

// Decodes UTF-8; each byte of an invalid sequence becomes U+FFFD.
std::u32string utf8_to_u32(std::string_view utf8);
std::string u32_to_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t c);
// Whether text is well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view text);
// Offset of the first byte of text that is not well-formed UTF-8 (overlong
// forms and surrogates included), or npos.
size_t find_invalid_utf8(std::string_view text);

// Line and column of the byte at offset pos of text, both from 1, for error
// messages: lines end at line feeds, columns count characters, not bytes.
struct TextPosition {
  size_t line = 1, column = 1;
};
TextPosition text_position(std::string_view text, size_t pos);

// The white-space set: U+0009..U+000D, U+001C..U+001F, U+0020, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_space(char32_t c);
// Removes white space at both ends.
std::string strip(std::string_view utf8);
// Splits at runs of white space; no empty words.
std::vector<std::string> split_ws(std::string_view utf8);

// Decimal digit of any script (general category Nd); its value, or -1.
bool is_decimal_digit(char32_t c);
int decimal_value(char32_t c);

// Whole-number text: optional white space, optional sign, decimal digits of
// any script with single underscores between digits, optional white space.
// Refuses anything else and anything outside the 32-bit signed range.
std::optional<int32_t> parse_whole_number(std::string_view utf8);

}  // namespace quorvane
