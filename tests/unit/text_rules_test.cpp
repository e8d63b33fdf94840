/*
 * Checks how the text helpers treat Unicode: which code points count as white space, how strings
 * are stripped, split and read as 32-bit whole numbers, and how UTF-8 is validated and converted.
 * The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "core/text/text_rules.h"

using namespace quorvane;

TEST(TextRules, WhiteSpaceSetMatchesTheTable) {
  std::u32string yes = U"\t\n\v\f\r\x1c\x1d\x1e\x1f \x85\xa0\u1680\u2000\u2005\u200a\u2028\u2029\u202f\u205f\u3000";
  for (char32_t c : yes) EXPECT_TRUE(is_space(c)) << std::hex << (unsigned)c;
  // Zero-width characters such as U+200B and U+FEFF are invisible but must not count as white
  // space.
  std::u32string no = U"a\x08\x1b\u200b\ufeff\u180e_0";
  for (char32_t c : no) EXPECT_FALSE(is_space(c)) << std::hex << (unsigned)c;
}

TEST(TextRules, StripAndSplit) {
  EXPECT_EQ(strip("\u3000 \u00a0name\t\n"), "name");
  EXPECT_EQ(strip("  "), "");
  EXPECT_EQ(strip("a b"), "a b");
  // The em space and the blank after it form one separator, so no empty field appears between
  // "Arial" and "12".
  EXPECT_EQ(split_ws(" Arial\u2003 12\tbold "), (std::vector<std::string>{"Arial", "12", "bold"}));
  EXPECT_TRUE(split_ws(" \n ").empty());
}

TEST(TextRules, WholeNumbers) {
  struct Case { const char* text; std::optional<int32_t> want; };
  // An underscore is accepted only between two digits, and a value one past either int32_t limit
  // gives nullopt instead of wrapping.
  const Case cases[] = {
      {" 800 ", 800}, {"+640", 640}, {"1_024", 1024}, {"-100", -100}, {"0", 0}, {"-0", 0},
      {"\u0661\u0662\u0663", 123},  // Arabic-Indic digits
      {"\uff11\uff10", 10},          // full-width digits
      {"\u00a012\u3000", 12},
      {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt}, {"-2147483649", std::nullopt}, {"99999999999999999999", std::nullopt},
      {"12.5", std::nullopt}, {"1e3", std::nullopt}, {"", std::nullopt}, {"  ", std::nullopt},
      {"1__0", std::nullopt}, {"_1", std::nullopt}, {"1_", std::nullopt}, {"+", std::nullopt},
      {"+-1", std::nullopt}, {"0x10", std::nullopt}, {"abc", std::nullopt}, {"1 2", std::nullopt},
      {"\u00b2", std::nullopt},  // superscript two has a digit value but is no decimal digit
      {"+_1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_whole_number(c.text), c.want) << c.text;
}

TEST(TextRules, Utf8RoundTripAndValidation) {
  // Mixes sequences of one to four bytes, so each UTF-8 length is covered.
  std::string s = "caf\xc3\xa9 \xf0\x9f\x98\x80 \xe4\xb8\xad";
  EXPECT_TRUE(is_valid_utf8(s));
  EXPECT_EQ(u32_to_utf8(utf8_to_u32(s)), s);
  EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));   // encoded surrogate
  EXPECT_FALSE(is_valid_utf8("\xc0\x80"));       // overlong NUL
  EXPECT_FALSE(is_valid_utf8("\xff"));
  // Conversion doesn't fail on a bad byte but puts U+FFFD in its place, so only valid input
  // survives a round trip.
  EXPECT_EQ(utf8_to_u32("a\xff"), std::u32string(U"a\ufffd"));
}
