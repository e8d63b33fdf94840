/*
 * Checks the JSON reader and writer by running the same texts through the C++ code and through a
 * real Python interpreter, then comparing verdicts and output bytes. A corpus of handwritten,
 * generated and random documents goes to the interpreter in one batch, and its answers come back
 * in the same order, so index i links a text to its verdict. The later tests stand without Python,
 * apart from the float comparison, and pin what the oracle cannot show: the exact nesting limit,
 * error positions, copy and move behaviour, compact containers, piecewise output and the one-line
 * text form.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>

#include "core/json/json.h"
#include "core/project/value_text.h"
#include "python_oracle.h"

using namespace quorvane;

namespace {

// For each hex line: R (refused), S (accepted, but holds lone surrogates),
// D (accepted, but json.dumps with indent recursed too deep) or A <hex dumps>.
const char* LOADS_DUMPS_ORACLE = R"PY(
import sys, json
def lone_surrogates(v):
    stack = [v]
    while stack:
        x = stack.pop()
        if isinstance(x, str):
            if any(0xD800 <= ord(c) <= 0xDFFF for c in x): return True
        elif isinstance(x, list): stack.extend(x)
        elif isinstance(x, dict):
            stack.extend(x.keys()); stack.extend(x.values())
    return False
out = []
for line in open(sys.argv[1]):
    b = bytes.fromhex(line.strip())
    try:
        v = json.loads(b.decode('utf-8'))
    except (ValueError, RecursionError):
        out.append('R'); continue
    if lone_surrogates(v):
        out.append('S'); continue
    try:
        d = json.dumps(v, indent=2, ensure_ascii=True)
    except RecursionError:
        out.append('D'); continue
    out.append('A ' + d.encode('ascii').hex())
sys.stdout.write('\n'.join(out) + '\n')
)PY";

// Repeats open and close depth times around inner, so an inner that is itself a container adds one
// more level: nest("[", "[]", "]", 2) gives "[[[]]]", three levels deep. An empty close leaves the
// text unterminated.
std::string nest(const std::string& open, const std::string& inner, const std::string& close, int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += open;
  s += inner;
  for (int i = 0; i < depth; ++i) s += close;
  return s;
}

// Random JSON documents with random white space, built from awkward pieces.
std::string random_doc(std::mt19937_64& rng, int depth) {
  // The extremes are deliberate: 1e400 overflows to infinity, -1e-400 underflows to negative zero,
  // and 18446744073709551616 is one past the unsigned 64-bit range. Raw and escaped characters are
  // mixed because both must end up as the same escaped output.
  static const char* const SCALARS[] = {
      "null", "true", "false", "0", "-0", "-1", "42", "1.5", "-0.0", "1e-7", "1E+300", "3.141592653589793",
      "NaN", "Infinity", "-Infinity", "9223372036854775807", "-9223372036854775808", "18446744073709551616",
      "\"\"", "\"plain\"", "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\u0000\\u001f\\u007f\\u0080\"", "\"caf\xc3\xa9\"",
      "\"\\ud83d\\ude00\xf0\x9f\x98\x80\"", "\"\xef\xbf\xbf\xf4\x8f\xbf\xbf\"", "\"\x7f\"", "1e400", "-1e-400"};
  // The empty string is listed twice, so a third of the gaps have no white space.
  static const char* const WS[] = {"", "", " ", "\n", "\t", "\r\n  "};
  auto ws = [&] { return std::string(WS[rng() % 6]); };
  // A pick of 0 to 4 yields a scalar, 5 or 6 an array and 7 to 9 an object. Past depth 4 the
  // result is a scalar whatever the pick, which bounds the recursion and keeps these documents far
  // below the nesting limits.
  int pick = static_cast<int>(rng() % 10);
  if (depth > 4 || pick < 5) return SCALARS[rng() % (sizeof SCALARS / sizeof *SCALARS)];
  int n = static_cast<int>(rng() % 5);
  std::string s;
  if (pick < 7) {
    s = "[" + ws();
    for (int i = 0; i < n; ++i) s += (i ? "," + ws() : "") + random_doc(rng, depth + 1) + ws();
    return s + "]";
  }
  // "a" appears twice to make duplicate keys common, so the rule that the last value wins at the
  // first place is exercised inside random documents too.
  static const char* const KEYS[] = {"\"a\"", "\"b\"", "\"\"", "\"\\u00e9\"", "\"k\\n\"", "\"a\""};
  s = "{" + ws();
  for (int i = 0; i < n; ++i)
    s += (i ? "," + ws() : "") + KEYS[rng() % 6] + ws() + ":" + ws() + random_doc(rng, depth + 1) + ws();
  return s + "}";
}

// The deepest array nesting that this python3's json.loads takes: 1000 and
// more on 3.12 and later, a little less on 3.11, where the interpreter's
// recursion limit counts the reader's levels too.
int python_json_depth() {
  // Binary search in which lo is a depth known to work and hi the highest still possible. Rounding
  // mid up matters: with lo = 5 and hi = 6, rounding down would try 5 again and never finish,
  // while rounding up tries 6.
  std::vector<std::string> out = qvtest::run_python(R"PY(
import json
lo, hi = 1, 1000000
while lo < hi:
    mid = (lo + hi + 1) // 2
    try:
        json.loads('[' * mid + ']' * mid)
        lo = mid
    except RecursionError:
        hi = mid - 1
print(lo)
)PY", {});
  // at() throws if the script printed nothing, which fails the calling test instead of reading
  // past the end.
  return std::stoi(out.at(0));
}

// Builds the texts given to both readers. Depths between the two limits are left out, since there
// the readers may rightly disagree and the comparison would fail for no useful reason.
std::vector<std::string> build_corpus(int python_depth) {
  // Nesting that both readers take, and nesting that both refuse, with a
  // margin for the frames around the oracle's call.
  const int both_take = std::min(JSON_MAX_DEPTH, python_depth) - 10;
  // Taking the larger limit here and the smaller one above keeps the verdict the same on both
  // sides. With limits of 1000 and 990, texts nest to 980 or to 1010 and deeper.
  const int both_refuse = std::max(JSON_MAX_DEPTH, python_depth) + 10;
  // Some literals are split, as in "\xc2\xa0" "1", because a hex escape would otherwise swallow
  // the following digit or letter. The text with an embedded NUL is given its length of 3, as it
  // would end at the NUL if built from a plain C string.
  std::vector<std::string> c = {
      // plain values and white space
      "null", "true", "false", "0", "-0", "1", "-1", "123", "1.0", "-1.5", "0.5e1", "1E5", "1e+5", "1e-5",
      "1.5E-07", "NaN", "Infinity", "-Infinity", "\"\"", "\"abc\"", "[]", "{}", "[1,2,3]", "{\"a\":1}",
      " \t\n\r[ 1 , 2 ]\r\n ", "[[],{},[[]],{\"a\":{}}]", "{\"a\":[],\"b\":{},\"c\":[{}]}",
      "{ \"a\" : 1 , \"b\" : [ true , null ] }",
      // refused
      "", " ", "nul", "True", "nan", "inf", "-NaN", "+1", "01", "-01", "00", "1.", ".5", "1e", "1e+", "1.e5",
      "0x10", "[1,]", "{\"a\":1,}", "[1 2]", "{\"a\" 1}", "{a:1}", "{'a':1}", "[", "]", "{", "}", "\"abc",
      "\"\\x\"", "\"\\u12\"", "\"\\u12g4\"", "\"\\", "\"\\u", "1 2", "[] []", "\f1", "\v1", "\xc2\xa0" "1",
      "\"a\tb\"", "\"a\nb\"", std::string("\"\0\"", 3), "\"\x1f\"", "[1]x", "// c\n1", "1 // c", "Infinityx",
      "-", "--1", "-Infinity1", "[,1]", "{,}", "{\"a\"}", "{\"a\":}", "[1,,2]", "\"\\U0041\"", "[-]", "-.5",
      "1e5.5", "tru", "nulls", "[NaN,", "{\"a\":1 \"b\":2}", "\"\\ud83d\\ude0\"",
      // raw characters that are allowed
      "\"a\x7f" "b\"", "\"/\"", "\"\\/\"",
      // escapes
      "\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\u0000\\u0001\\u001f\\u0020\\u007e\\u007f\\u0080\\u00e9\\u07ff\"",
      "\"\\u0800\\uffff\\ufeff\\uFFFD\\u00E9\"", "\"\\ud83d\\ude00\"", "\"\\uD83D\\uDE00\"", "\"\\udbff\\udfff\"",
      "\"\\ud800\\udc00x\"",
      // raw UTF-8
      "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbf\xf4\x8f\xbf\xbf\"", "[\"\xef\xbb\xbf\"]",
      "{\"\xc3\xa9\":\"\xc3\xa9\"}",
      // lone surrogates: accepted by Python, refused here
      "\"\\ud800\"", "\"\\udc00\"", "\"\\ud800\\u0041\"", "\"\\ud800x\"", "\"\\ud800\\ud800\"",
      "\"\\udc00\\ud800\"", "\"\\ud800\\n\"", "{\"\\udfff\":1}",
      // invalid UTF-8 and the byte-order mark
      "\"\xff\"", "\"\xc3\"", "\"\xc0\x80\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xe2\x82\"", "\xff",
      "\"\xe0\x80\xaf\"", "\"\xf0\x80\x80\xaf\"", "\"\x80\"", "\xef\xbb\xbf{}", "\xef\xbb\xbf" "1",
      // duplicate keys: first place, last value
      "{\"a\":1,\"b\":2,\"a\":3}", "{\"a\":{\"x\":1},\"a\":{\"y\":2,\"y\":3}}", "{\"\":1,\"\":[]}",
      // whole numbers around 64 bits and Python's digit limit
      "9223372036854775807", "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
      "1000000000000000000000000000000", "-1000000000000000000000000000000", "[18446744073709551615,-0,0]",
      std::string(4300, '7'), std::string(4301, '7'), "-" + std::string(4300, '7'), "-" + std::string(4301, '7'),
      "1" + std::string(400, '0') + ".0", "-1" + std::string(400, '0') + ".5",
      // awkward floats
      "5e-324", "2.4703282292062327e-324", "2.4703282292062328e-324", "4.9406564584124654e-324",
      "2.2250738585072011e-308", "2.2250738585072014e-308", "1.7976931348623157e308", "1.7976931348623158e308",
      "1.7976931348623159e308", "-1.7976931348623159e308", "0.1", "0.2", "0.30000000000000004", "1e23",
      "8.41e21", "5e-5", "0.00001", "0.0001", "1e15", "1e16", "123456789012345678.0", "100000.0", "1E+2",
      "0.000000000000000000000000000000000000001e-300", "0e99999999999999999999", "-0e-99999999999999999999",
      "1e-99999999999999999999", "1e99999999999999999999", "-1e99999999999999999999",
      "0." + std::string(800, '0') + "1e800", "0.1" + std::string(800, '0') + "1", "1e-400", "-1e-400",
      "9007199254740993.0", "4.35", "2.675", "1e22", "1e21", "123e-20", "0.1e-3", "-0.0e0",
      // deep nesting within what both readers take
      nest("[", "1", "]", 10), nest("[", "", "]", 500), nest("{\"a\":", "{}", "}", 500),
      nest("[", "[]", "]", both_take - 1),
      // deeper than both take
      nest("[", "", "]", both_refuse), nest("{\"a\":", "1", "}", both_refuse),
      nest("[", "", "]", std::max(100000, both_refuse)), nest("[", "", "", 100000),
      // many keys (the lookup table of large objects), with repeats
  };
  // 300 members over 170 names: k0 to k129 come twice and must end with the later value, so k0
  // holds 170, while k130 to k169 keep their first one.
  std::string many = "{";
  for (int i = 0; i < 300; ++i) many += (i ? "," : "") + std::string("\"k") + std::to_string(i % 170) + "\":" + std::to_string(i);
  c.push_back(many + "}");
  // Floats at every decimal exponent.
  for (int e = -330; e <= 310; ++e) {
    std::string x = std::to_string(e);
    c.push_back("[1e" + x + ",1.2345678901234567e" + x + ",9.999999999999999e" + x + ",2.5e" + x + ",-3.0e" + x +
                ",4.940656458412465e" + x + "]");
  }
  // Every BMP character outside the surrogates, and some astral ones, raw.
  std::string all = "\"";
  // Steps by one through the BMP, then by 97 to sample the higher planes without a huge string.
  for (uint32_t cp = 0x20; cp < 0x30000; cp += (cp < 0x10000 ? 1 : 97)) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    // These two would end the string or start an escape if written raw.
    if (cp == '"' || cp == '\\') continue;
    // Encodes by hand into one to four bytes, by size of the code point. U+00E9 takes the second
    // branch: 0xC0 | 3 gives C3 and 0x80 | 0x29 gives A9.
    if (cp < 0x80) all += static_cast<char>(cp);
    else if (cp < 0x800) all += {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    else if (cp < 0x10000)
      all += {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
              static_cast<char>(0x80 | (cp & 0x3F))};
    else
      all += {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
              static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
  }
  c.push_back(all + "\"");
  // Every control character as an escape.
  std::string ctl = "\"";
  for (int i = 0; i < 0x20; ++i) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", i);
    ctl += buf;
  }
  c.push_back(ctl + "\"");
  // A fixed seed, unlike the float test below, because the counts checked at the end of the
  // comparison depend on the corpus.
  std::mt19937_64 rng(20240611);
  for (int i = 0; i < 300; ++i) c.push_back(random_doc(rng, 0));
  return c;
}

}  // namespace

// Reads each text three ways, requires the three to agree, then holds the result against Python's
// verdict. Lone surrogates are the one intended difference.
TEST(Json, ReaderAcceptsWhatCPythonAcceptsAndWriterMatchesItsBytes) {
  std::vector<std::string> corpus = build_corpus(python_json_depth());
  std::vector<std::string> oracle = qvtest::run_python(LOADS_DUMPS_ORACLE, corpus);
  // Fatal on purpose: the loop indexes oracle by corpus position, so a missing line would shift
  // verdicts or read out of range.
  ASSERT_EQ(oracle.size(), corpus.size());
  int accepted = 0, refused = 0, surrogates = 0;
  for (size_t i = 0; i < corpus.size(); ++i) {
    const std::string& text = corpus[i];
    std::string shown = text.size() > 120 ? text.substr(0, 120) + "..." : text;
    // Exactly one of these two tells the outcome: a refused text leaves ours empty, and an
    // accepted one leaves error empty.
    std::optional<JsonValue> ours;
    std::string error;
    try {
      ours = parse_json(text);
    } catch (const JsonError& e) {
      error = e.what();
    }
    // The reads that hold containers as compact text, or only check them,
    // take and refuse the same texts with the same messages; compact values
    // equal the whole ones and write the same bytes.
    for (bool keep : {true, false}) {
      std::optional<JsonValue> other;
      std::string other_error;
      try {
        JsonReader r(text);
        // The value is stored before finish() runs, so other may be set even when finish() then
        // throws. That is why the value checks below also ask for ours.
        other = keep ? r.read_compact(0) : r.read_shallow(0);
        r.finish();
      } catch (const JsonError& e) {
        other_error = e.what();
      }
      // An accepted text has an empty message, so this one comparison covers both the verdict and
      // the wording.
      EXPECT_EQ(other_error, error) << (keep ? "compact: " : "shallow: ") << shown;
      if (keep && ours && other) {
        EXPECT_EQ(*other, *ours) << shown;
        EXPECT_EQ(dump_json(*other), dump_json(*ours)) << shown;
      }
    }
    // The writer counts what it writes as json_content_bytes does, and what
    // it writes of a text's values holds no more than the text.
    if (ours) {
      std::string out;
      JsonWriter w(out);
      w.value(*ours);
      EXPECT_EQ(w.content_bytes(), json_content_bytes(out)) << shown;
      EXPECT_LE(json_content_bytes(out), json_content_bytes(text)) << shown;
    }
    // The first letter is the verdict; for A, the expected bytes follow in hex after one space.
    char verdict = oracle[i][0];
    if (verdict == 'R') {
      ++refused;
      EXPECT_FALSE(ours) << "Python refuses, we accept: " << shown;
    } else if (verdict == 'S') {
      ++surrogates;  // lone surrogates cannot be held as UTF-8: refused on purpose
      EXPECT_FALSE(ours) << shown;
      EXPECT_NE(error.find("surrogate"), std::string::npos) << error;
    } else {
      // Reached for both A and D. D means Python read the text but could not write it, so
      // acceptance is checked and there are no bytes to compare.
      ++accepted;
      ASSERT_TRUE(ours) << "Python accepts, we refuse: " << shown << "\n" << error;
      if (verdict == 'A') EXPECT_EQ(dump_json(*ours), qvtest::from_hex(oracle[i].substr(2))) << shown;
    }
  }
  // Floors that catch a corpus or oracle that has quietly stopped covering one side. The surrogate
  // count is exact because those texts are all in the handwritten list, and the random scalars
  // contain just a complete pair.
  EXPECT_GT(accepted, 900);
  EXPECT_GT(refused, 70);
  EXPECT_EQ(surrogates, 8);
}

// Writes 100000 doubles and compares the text with json.dumps, then reads it back and compares
// bits. The seed changes on each run and is printed with a mismatch so that the failing values can
// be generated again.
TEST(Json, FloatsMatchPythonReprForRandomBitPatterns) {
  std::random_device rd;
  uint64_t seed = (static_cast<uint64_t>(rd()) << 32) | rd();
  std::mt19937_64 rng(seed);
  std::vector<double> values;
  std::vector<std::string> inputs;
  for (int i = 0; i < 100000; ++i) {
    uint64_t bits = rng();
    // The mask keeps the sign and the 52 fraction bits, and the exponent field becomes 990 to
    // 1053. Less the bias of 1023 that is 2^-33 to 2^30, where plain decimal notation is common;
    // raw random bits mostly give huge or tiny numbers.
    if (i % 4 == 1) bits &= 0x800FFFFFFFFFFFFFULL | (uint64_t{rng() % 64 + 990} << 52);  // near 1.0
    // Short decimals, such as 12345 / 10^3 = 12.345, whose shortest form has few digits. The other
    // two quarters of the values stay as raw bits, so infinities and NaNs are possible.
    if (i % 4 == 2) bits = std::bit_cast<uint64_t>(static_cast<double>(static_cast<int64_t>(rng() % 2000000) - 1000000) /
                                                   std::pow(10.0, static_cast<double>(rng() % 20)));
    double d = std::bit_cast<double>(bits);
    values.push_back(d);
    // Passes the bytes as they lie in memory. The script unpacks them as '<d', so this relies on a
    // little-endian host.
    inputs.emplace_back(reinterpret_cast<const char*>(&bits), 8);
  }
  auto oracle = qvtest::run_python(R"PY(
import sys, json, struct
out = [json.dumps(struct.unpack('<d', bytes.fromhex(l.strip()))[0]) for l in open(sys.argv[1])]
sys.stdout.write('\n'.join(out) + '\n')
)PY", inputs);
  ASSERT_EQ(oracle.size(), values.size());
  int mismatches = 0;
  // Gives up after ten mismatches to keep a systematic error from flooding the log.
  for (size_t i = 0; i < values.size() && mismatches < 10; ++i) {
    std::string ours;
    JsonWriter::write_double(ours, values[i]);
    if (ours != oracle[i]) {
      ++mismatches;
      ADD_FAILURE() << "seed " << seed << ": " << ours << " vs Python " << oracle[i];
    }
    double back = parse_json(ours).as_double();
    // NaN is left out because the text NaN carries neither sign nor payload. Comparing bits rather
    // than values makes the loss of the sign of -0.0 a failure.
    if (!std::isnan(values[i]))
      EXPECT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(values[i])) << ours;
  }
}

TEST(Json, NestingLimitIsExactAndDeepInputFailsCleanly) {
  JsonValue v = parse_json(nest("[", "", "]", JSON_MAX_DEPTH));
  std::string text = dump_json(v);  // the writer does not recurse either
  EXPECT_EQ(text.substr(0, 4), "[\n  ");
  EXPECT_EQ(parse_json(text), v);
  // The inner [] is a level of its own, so this is exactly JSON_MAX_DEPTH with objects and an
  // array mixed.
  EXPECT_NO_THROW(parse_json(nest("{\"k\":", "[]", "}", JSON_MAX_DEPTH - 1)));

  // The first two are one level too deep, the second because of its inner {}. The last opens
  // 800000 levels and never closes them, so the depth error has to come before the end of the text
  // is noticed.
  for (const std::string& deep : {nest("[", "", "]", JSON_MAX_DEPTH + 1), nest("{\"k\":", "{}", "}", JSON_MAX_DEPTH),
                                  nest("[", "", "]", 1000000), nest("[{\"a\":", "", "", 400000)}) {
    try {
      parse_json(deep);
      ADD_FAILURE() << "accepted nesting of " << deep.size() << " bytes";
    } catch (const JsonError& e) {
      EXPECT_NE(std::string(e.what()).find("Nesting deeper than 1000 levels"), std::string::npos) << e.what();
      EXPECT_EQ(e.line(), 1u);
    }
  }
}

TEST(Json, ErrorsNameLineAndColumn) {
  struct Case {
    std::string text;
    std::string message;
  };
  // Columns count characters, not bytes: in "caf\xc3\xa9 followed by a newline, the newline is
  // column 6 although it is the seventh byte. Positions start at 1, and an unterminated string is
  // reported where it opens, not where the text ends.
  const Case cases[] = {
      {"", "Expecting value: line 1 column 1"},
      {"{\n  \"a\": 1,\n  \"b\" 2\n}", "Expecting ':' delimiter: line 3 column 7"},
      {"[1,\n 2\n 3]", "Expecting ',' delimiter: line 3 column 2"},
      {"{\"a\":1,}", "Expecting property name enclosed in double quotes: line 1 column 8"},
      {"[1,]", "Expecting value: line 1 column 4"},
      {"{} x", "Extra data: line 1 column 4"},
      {"\"caf\xc3\xa9\n\"", "Invalid control character at: line 1 column 6"},
      {"[\"\xc3\xa9\xc3\xa9\\q\"]", "Invalid \\escape: line 1 column 5"},
      {"\n\n  \"abc", "Unterminated string starting at: line 3 column 3"},
      {"\"\\u12x4\"", "Invalid \\uXXXX escape: line 1 column 3"},
      {"[\"\\ud83d\"]", "Lone surrogate escape (text must be valid Unicode): line 1 column 3"},
      {"\"a\xff\"", "Invalid UTF-8 byte: line 1 column 3"},
      {"\xef\xbb\xbf{}", "Unexpected UTF-8 BOM: line 1 column 1"},
      {"1" + std::string(4300, '0'), "Whole number of more than 4300 digits: line 1 column 1"},
  };
  for (const Case& c : cases) {
    try {
      parse_json(c.text);
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const JsonError& e) {
      EXPECT_EQ(e.what(), c.message) << c.text;
    }
  }
}

TEST(Json, ValuesHaveValueSemantics) {
  JsonValue v = parse_json(R"({"a":[1,"two",{"b":null}],"big":123456789012345678901234567890,"d":-0.0})");
  JsonValue copy = v;
  // Changes a nested array of the copy; the original must still have three items, so sharing at a
  // deeper level would show here.
  copy.as_object().find("a")->as_array().push_back(3);
  EXPECT_EQ(v.as_object().find("a")->as_array().size(), 3u);
  EXPECT_FALSE(copy == v);
  // Too large for 64 bits, so the number is kept as its digits and read through as_string()
  // without losing precision.
  EXPECT_TRUE(v.as_object().find("big")->is_big_int());
  EXPECT_EQ(v.as_object().find("big")->as_string(), "123456789012345678901234567890");
  EXPECT_TRUE(std::signbit(v.as_object().find("d")->as_double()));
  EXPECT_EQ(JsonValue(1).as_string(), "");  // wrong-kind accessors are harmless
  EXPECT_EQ(JsonValue("x").as_int(), 0);

  // Moving a member of a value into the value itself.
  JsonValue arr = parse_json(R"([["inner", 2], 3])");
  // The source lives inside the array that the assignment replaces. Releasing the old contents
  // before taking the source out would leave it reading freed memory.
  arr = std::move(arr.as_array()[0]);
  EXPECT_EQ(dump_json(arr), "[\n  \"inner\",\n  2\n]");
  JsonValue s("text");
  s = JsonValue(std::move(s));
  EXPECT_EQ(s.as_string(), "text");
}

// A container read as compact text keeps it until its items are changed;
// copies are independent, and an empty one holds no text.
TEST(Json, CompactValuesBehaveAsTheirItems) {
  const std::string text = R"([1, {"a": [], "a": "x"}, "\u00e9"])";
  JsonReader r(text);
  const JsonValue v = r.read_compact(0);
  ASSERT_TRUE(v.compact_text());
  // Compacting does more than drop white space: the repeated key is already resolved to its last
  // value, while the escape stays an escape.
  EXPECT_EQ(*v.compact_text(), R"([1,{"a":"x"},"\u00e9"])");
  EXPECT_TRUE(v.truthy());
  JsonValue copy = v;
  EXPECT_EQ(copy, v);
  // Mutable access has to drop the stored text, or the dump below would miss the appended 3.
  copy.as_array().push_back(3);
  EXPECT_FALSE(copy.compact_text());
  EXPECT_FALSE(copy == v);
  EXPECT_EQ(dump_json(copy), "[\n  1,\n  {\n    \"a\": \"x\"\n  },\n  \"\\u00e9\",\n  3\n]");
  // v is const, so reading its items must leave the compact text in place.
  EXPECT_EQ(v.as_array().size(), 3u);
  EXPECT_TRUE(v.compact_text());
  JsonReader e("[ ]");
  const JsonValue empty = e.read_compact(0);
  EXPECT_TRUE(empty.is_array());
  EXPECT_FALSE(empty.compact_text());
  EXPECT_FALSE(empty.truthy());
  EXPECT_EQ(json_held_bytes(empty), 0u);
}

// A value whose layout balloons (nesting as deep as the reader takes) is
// handed out a piece at a time, each little more than FLUSH_AT.
TEST(Json, WriterHandsOutLargeTextsInPieces) {
  // With the outer array this is exactly JSON_MAX_DEPTH levels. At two spaces a level, each copy
  // of deep needs about two million spaces of indentation, so some 6000 bytes of input become
  // about six million.
  const std::string deep = std::string(JSON_MAX_DEPTH - 1, '[') + "1" + std::string(JSON_MAX_DEPTH - 1, ']');
  const std::string text = "[" + deep + "," + deep + "," + deep + "]";
  JsonReader r(text);
  const JsonValue v = r.read_compact(0);
  ASSERT_TRUE(v.compact_text());
  std::string out, all;
  size_t largest = 0;
  // The callback has to empty out itself; otherwise the next piece would repeat the text already
  // collected in all.
  JsonWriter w(out, [&] {
    largest = std::max(largest, out.size());
    all += out;
    out.clear();
  });
  w.value(v);
  // Adds whatever is still in out after the last hand-over.
  all += out;
  EXPECT_EQ(all, dump_json(parse_json(dump_json(v))));
  EXPECT_GT(all.size(), 4 * JsonWriter::FLUSH_AT);
  // Allows an overshoot of about one line: the deepest indentation is 2 * JSON_MAX_DEPTH spaces,
  // plus a few bytes for the token and punctuation.
  EXPECT_LE(largest, JsonWriter::FLUSH_AT + 2 * JSON_MAX_DEPTH + 16);
}

// A JsonValue can be built from any bytes, so the check falls to the writer. The second text is
// U+D800 put in UTF-8 form, which has a valid bit layout but is not a legal character.
TEST(Json, WriterRefusesTextThatIsNotUtf8) {
  EXPECT_THROW(dump_json(JsonValue(std::string("a\xff"))), std::invalid_argument);
  EXPECT_THROW(dump_json(JsonValue(std::string("\xed\xa0\x80"))), std::invalid_argument);
}

// The offset is that of the sequence's first byte, not of the byte that breaks it: ED A0 80 after
// "ab" gives 2. A sequence cut off by the end, an overlong form (C1 BF) and a value above U+10FFFF
// (F4 90 80 80) count as invalid as well.
TEST(Json, InvalidUtf8IsFoundAtItsOffset) {
  EXPECT_EQ(find_invalid_utf8("plain ascii text that is longer than eight"), std::string_view::npos);
  EXPECT_EQ(find_invalid_utf8("caf\xc3\xa9 \xf0\x9f\x98\x80"), std::string_view::npos);
  EXPECT_EQ(find_invalid_utf8("0123456789\xc3"), 10u);
  EXPECT_EQ(find_invalid_utf8("ab\xed\xa0\x80"), 2u);
  EXPECT_EQ(find_invalid_utf8("\xc1\xbf"), 0u);
  EXPECT_EQ(find_invalid_utf8("\xf4\x90\x80\x80"), 0u);
}

// The one-line form that fields show for a value of any kind: strings stand
// as they are, and inside containers only quotes, backslashes and control
// characters are escaped (the rest of the text, DEL and non-ASCII included,
// stays readable).
TEST(ValueText, OneLineFormOfEachKind) {
  JsonArray mixed = {1, "a\"\\\n\r\t\b\f\x01\x7f \xc3\xa9 \xf0\x9f\x98\x80", nullptr, false};
  // Null depends on where it stands: empty text on its own, but the word null inside a container.
  // Likewise the newline of a bare string stays raw, while the one in mixed is escaped to keep the
  // container on one line.
  const std::pair<JsonValue, std::string> cases[] = {
      {JsonValue("plain \xc3\xa9 \"text\"\n"), "plain \xc3\xa9 \"text\"\n"},
      {JsonValue(), ""},
      {JsonValue(true), "true"},
      {JsonValue(12), "12"},
      {JsonValue(1.5), "1.5"},
      {JsonValue(1e16), "1e+16"},
      {JsonValue(mixed),
       "[1, \"a\\\"\\\\\\n\\r\\t\\u0008\\u000c\\u0001\x7f \xc3\xa9 \xf0\x9f\x98\x80\", null, false]"},
      {JsonValue(JsonObject{{"k\xc3\xa9", 2}, {"l", JsonArray{}}}), "{\"k\xc3\xa9\": 2, \"l\": []}"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(value_text(value), text);
}
