// Text rules shared by the editor, the dialogs, the file reader and the
// exporters: the white-space set, whole-number text, UTF-8 <-> code points.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// Decodes UTF-8; each byte of an invalid sequence becomes U+FFFD.
std::u32string utf8_to_u32(std::string_view utf8);
std::string u32_to_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t c);
// Whether text is well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view text);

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
