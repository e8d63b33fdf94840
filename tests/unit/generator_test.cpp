#include "core/export/generator.h"
#include "core/export/script_names.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

#include "core/text/text_rules.h"
#include "core/project/themes_table.h"
#include "core/project/widget_kinds.h"

using namespace quorvane;
namespace fs = std::filesystem;

namespace {

const fs::path FIXTURES = fs::path(QV_FIXTURES) / "generator";

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const fs::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// A directory of its own under the system temp dir, removed at the end.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "qvgenXXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

struct PyRun {
  int status;
  std::string out;
  std::string err;
};

// Runs the system python3 on a program with arguments, feeding stdin_text.
PyRun run_python(const std::string& program, const std::vector<std::string>& args = {},
                 std::string_view stdin_text = "") {
  TempDir dir;
  write_file(dir / "prog.py", program);
  write_file(dir / "stdin", stdin_text);
  std::string cmd = std::string("'") + QV_SYSTEM_PYTHON + "' -X utf8 '" + (dir / "prog.py").string() + "'";
  for (const auto& a : args) cmd += " '" + a + "'";
  cmd += " <'" + (dir / "stdin").string() + "' >'" + (dir / "stdout").string() + "' 2>'" +
         (dir / "stderr").string() + "'";
  int status = std::system(cmd.c_str());
  return {status, read_file(dir / "stdout"), read_file(dir / "stderr")};
}

// The start of a program that builds the exported window of the script
// named by its first argument, as `app`, and lets it draw.
constexpr const char* BUILD_APP =
    "import importlib.util, sys\n"
    "spec = importlib.util.spec_from_file_location('exported', sys.argv[1])\n"
    "module = importlib.util.module_from_spec(spec)\n"
    "spec.loader.exec_module(module)\n"
    "app = module.App()\n"
    "app.update()\n";

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string hex(std::string_view s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

ElementPtr element(std::string id, std::string type, std::string name = "", JsonObject props = {},
                   std::vector<std::string> tags = {}, int x = 20, int y = 20, int w = 120, int h = 32) {
  auto e = std::make_shared<GUIElement>(std::move(id), std::move(type));
  e->name = std::move(name);
  e->props = std::move(props);
  e->tags = std::move(tags);
  e->x = x;
  e->y = y;
  e->w = w;
  e->h = h;
  return e;
}

Project demo_project() {
  Project p("Demo", "light");
  p.canvas_w = 640;
  p.canvas_h = 480;
  p.elements.push_back(element("w0001", "Button", "Save btn", {{"text", "Save"}, {"command", ""}}, {"io", "main"}, 10, 20));
  p.elements.push_back(element("w0002", "Label", "", {{"text", "Hello"}, {"font", "Arial 12 bold"}}, {}, 50, 80));
  return p;
}

Project all_types_project() {
  Project p("All types \u00e9\u00e8 \U0001F600", "dark");
  p.canvas_w = 700;
  p.canvas_h = 500;
  p.elements.push_back(element("w0001", "Button", "", {{"text", "Go"}, {"command", "go"}, {"bg", "#ff0000"}}, {"a\nb", "c"}, 10, 10, 100, 30));
  p.elements.push_back(element("w0002", "Label", "title", {{"text", "It's"}, {"fg", "#00ff00"}, {"font", "Arial 12 bold"}}, {}, 10, 50, 200, 30));
  p.elements.push_back(element("w0003", "Entry", "2nd-row", {{"text", "ignored"}}, {}, 10, 90, 150, 28));
  p.elements.push_back(element("w0004", "Text", "", {{"text", "Line 1\nLine \"2\""}, {"bg", "#123456"}, {"font", "('Courier', 10)"}}, {"editor"}, 200, 90, 300, 120));
  p.elements.push_back(element("w0005", "Frame", "panel", {{"bg", "#abcdef"}}, {}, 520, 10, 160, 160));
  p.elements.push_back(element("w0006", "Checkbutton", "Größe", {{"text", "Check"}}, {}, 10, 220, 120, 30));
  p.elements.push_back(element("w0007", "Radiobutton", "", {{"text", "Radio"}, {"command", "ignored too"}}, {}, 10, 260, 120, 30));
  p.elements.push_back(element("w0008", "Scale", "", {{"text", "not shown"}}, {}, 10, 300, 120, 30));
  p.elements.push_back(element("w0009", "Text", "", {{"text", ""}, {"font", "   "}}, {}, 200, 220, 100, 50));
  return p;
}

// Titles, names, commands, tags and texts that try to break out of their place.
Project hostile_project() {
  Project p;
  p.title = "T\"\"\"itle\\ '''" + std::string("\0", 1) + "end\r\n\x0b\x0c\x1c\u0085\u2028\u2029\u202e\U0001F600\\";
  p.version = "9\"\\";
  p.theme = "'; import os; '";
  p.elements.push_back(element("w0001", "Button", "class", {{"command", "__import__('os')"}}, {"x\r\ny", std::string("n\0ul", 4)}));
  p.elements.push_back(element("w0002", "Button", "title", {{"command", "mainloop"}, {"text", "\"\"\"); import os; (\"\"\""}}));
  p.elements.push_back(element("w0003", "Button", "\u00bdx\u00b2", {{"command", "def"}}));
  p.elements.push_back(element("w0004", "Label", "__init__", {{"text", "\\N{DASH}\\x41\u200b\ufeff"}}, {"\u2028\u202etag"}));
  p.elements.push_back(element("w0005", "Label", "\U0001D42Ditle", {{"text", "\U0001D40Done"}}));
  p.elements.push_back(element("w0006", "Entry", "root_frame"));
  p.elements.push_back(element("w0007", "Entry", "_t"));
  p.elements.push_back(element("w0008", "Button", "None", {{"command", "  "}}));
  p.elements.push_back(element("w0009", "'); import os #", "w"));
  p.elements.push_back(element("w0010", "Text", "tk", {{"text", "'''\"\"\""}}));
  return p;
}

Project nontext_project() {
  Project p("Non-text", "light");
  JsonArray nested{JsonValue(1), JsonValue("two"), JsonValue(nullptr), JsonValue(JsonArray{JsonValue(true)})};
  JsonObject obj{{"k'ey", JsonValue(2.5)}, {"nan", JsonValue(std::nan(""))}};
  JsonValue deep = JsonValue(JsonArray{});
  for (int i = 0; i < 150; ++i) deep = JsonValue(JsonArray{deep});
  p.elements.push_back(element("w0001", "Label", "", {{"text", 42}, {"bg", 0}, {"fg", false}, {"font", nullptr}}));
  p.elements.push_back(element("w0002", "Label", "", {{"text", nullptr}, {"bg", JsonArray{}}, {"fg", JsonObject{}}, {"font", JsonArray{}}}));
  p.elements.push_back(element("w0003", "Text", "", {{"text", 0}}));
  p.elements.push_back(element("w0004", "Text", "", {{"text", nested}}));
  p.elements.push_back(element("w0005", "Button", "", {{"text", obj}, {"bg", std::numeric_limits<double>::infinity()}, {"fg", -std::numeric_limits<double>::infinity()}}));
  p.elements.push_back(element("w0006", "Checkbutton", "", {{"text", JsonValue::big_int("-123456789012345678901234567890")}, {"bg", 1e300}, {"fg", -0.0}}));
  p.elements.push_back(element("w0007", "Radiobutton", "", {{"text", deep}, {"bg", deep}}));
  p.elements.push_back(element("w0008", "Label", "", {{"text", JsonValue::big_int(std::string(700, '9'))}, {"command", 5}}));
  return p;
}

// Fonts of the font table, one Label each.
Project fonts_project() {
  Project p("Fonts", "dark");
  const char* fonts[] = {"", "  ", "Arial 12", "Arial 12 bold italic", "Arial 012", "Arial", "Arial bold",
                         "12 Arial", "Arial -12", "{Times New Roman} 12", "('Arial', 12, 'bold')",
                         "( 'Arial' , 012 )", "(Arial, 12)", "(Arial 12)", "()",
                         "Arial \u0661\u0662", "(\"it's\", -007)", "Mono 00"};
  int i = 1;
  for (const char* f : fonts) {
    char id[8];
    std::snprintf(id, sizeof id, "w%04d", i++);
    p.elements.push_back(element(id, "Label", "", {{"font", f}}));
  }
  return p;
}

Project stubs_project() {
  Project p("Stubs", "dark");
  const char* commands[] = {"on_b", "Zed", "_x", "abc", "on_A", "abc", "do it", " \t", "\u00e9t\u00e9", "__init__", "destroy"};
  int i = 1;
  for (const char* c : commands) {
    char id[8];
    std::snprintf(id, sizeof id, "w%04d", i++);
    p.elements.push_back(element(id, "Button", "", {{"command", c}}));
  }
  p.elements.push_back(element("w0099", "Button", "same", {}));
  p.elements.push_back(element("w0098", "Label", "same", {}));
  return p;
}

// The golden files: one row each, the file under tests/fixtures/generator/
// and the project and class name whose export it holds. After a deliberate
// change of the exported text, `QV_UPDATE_GOLDEN=1 ./build/unit_tests
// --gtest_filter=Generator.GoldenFilesByteForByte` rewrites every file of
// our own cases; review the rewrite with `git diff`. The worked examples are
// reference texts the exporter must meet, not records of what it wrote: the
// switch never rewrites them, so a change that moves them still fails.
struct Golden {
  const char* file;
  Project project;
  std::string class_name = "App";
  bool worked_example = false;
};

std::vector<Golden> goldens() {
  return {
      {"empty_project.py", Project(), "App", true},
      {"demo_project.py", demo_project(), "App", true},
      {"all_types.py", all_types_project()},
      {"hostile.py", hostile_project(), "PreviewApp"},
      {"nontext.py", nontext_project()},
      {"fonts.py", fonts_project()},
      {"stubs.py", stubs_project()},
  };
}

// Compiles every script with the system python; returns its complaints.
std::string compile_all(const std::vector<std::string>& scripts) {
  TempDir dir;
  for (size_t i = 0; i < scripts.size(); ++i) write_file(dir / (std::to_string(i) + ".py"), scripts[i]);
  PyRun r = run_python(
      "import sys\n"
      "for i in range(int(sys.argv[2])):\n"
      "    path = '%s/%d.py' % (sys.argv[1], i)\n"
      "    try:\n"
      "        compile(open(path, 'rb').read(), path, 'exec')\n"
      "    except Exception as e:\n"
      "        print(i, type(e).__name__, e)\n",
      {dir.path().string(), std::to_string(scripts.size())});
  return r.out + r.err + (r.status != 0 ? "exit status " + std::to_string(r.status) : "");
}

bool has_display() {
  const char* d = std::getenv("DISPLAY");
  return d != nullptr && *d != '\0';
}

}  // namespace

// ---- golden files ---------------------------------------------------------------------

TEST(Generator, GoldenFilesByteForByte) {
  bool update = std::getenv("QV_UPDATE_GOLDEN") != nullptr;  // see the table
  const std::vector<Golden> table = goldens();
  std::vector<std::string> scripts;
  for (const Golden& g : table) {
    std::string text = export_python(g.project, g.class_name);
    fs::path path = FIXTURES / g.file;
    if (update && !g.worked_example) write_file(path, text);
    EXPECT_EQ(text, read_file(path)) << g.file;
    scripts.push_back(text);
  }
  EXPECT_EQ(compile_all(scripts), "");
  // Every golden file is a row: none lies in the folder unchecked.
  for (const auto& entry : fs::directory_iterator(FIXTURES)) {
    if (entry.path().extension() != ".py") continue;
    const std::string name = entry.path().filename().string();
    bool row = false;
    for (const Golden& g : table) row = row || name == g.file;
    EXPECT_TRUE(row) << name << " has no row in goldens()";
  }
}

TEST(Generator, EmptyProjectShape) {
  std::string text = export_python(Project());
  ASSERT_EQ(text.back(), '\n');
  std::vector<std::string> lines = split_lines(text);
  EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), lines.size());
  auto at = [&](std::string_view line) -> ptrdiff_t {
    auto it = std::find(lines.begin(), lines.end(), line);
    EXPECT_NE(it, lines.end()) << line;
    return it - lines.begin();
  };
  EXPECT_EQ(at("Project: Quorvane Project"), at("Quorvane Export") + 1);
  // The palettes: an entry per row of THEMES, in row order, between the
  // table's first line and the apply_theme that follows it.
  const ptrdiff_t table = at("THEMES = {"), theme = at("def apply_theme(root, name):");
  ptrdiff_t row_at = table;
  for (const ThemeRow& row : THEMES) {
    const ptrdiff_t next = at("  \"" + std::string(row.name) + "\": {");
    EXPECT_GT(next, row_at) << row.name;
    row_at = next;
  }
  EXPECT_LT(row_at, theme);
  // From apply_theme on, an empty project's script does not depend on the
  // tables. The design's lines of apply_theme stand as they are; the four
  // that keep every text readable, the eleven that make indicators and the
  // keyboard focus read, the two that keep a disabled indicator's mark alike
  // on every Tk 8.6 and the three that make unfocused edges read follow
  // them, before "return t".
  EXPECT_EQ(at("    style.map('Accent.TButton', background=[('active', t['accent']), ('pressed', t['accent'])])"),
            theme + 15);
  EXPECT_EQ(at("    style.configure('.', focuscolor=t['fg'])"), theme + 20);
  EXPECT_EQ(at("    style.configure('TEntry', bordercolor='#808080')"), theme + 33);
  EXPECT_EQ(at("    return t"), theme + 36);
  EXPECT_EQ(at("        self.root_frame.place(x=0, y=0, relwidth=1, relheight=1)"), theme + 48);
  EXPECT_EQ(at("    App().mainloop()"), theme + 52);
  EXPECT_EQ(lines.size(), static_cast<size_t>(theme + 53));
  EXPECT_NE(export_python(Project(), "PreviewApp").find("class PreviewApp(tk.Tk):\n"), std::string::npos);
}

// ---- the rules, by their tables -------------------------------------------------------

TEST(Generator, QuotedLiteralExamples) {
  const std::pair<std::string, std::string> cases[] = {
      {"Save", "'Save'"}, {"", "''"}, {"a\nb", "'a\\nb'"}, {"C:\\temp", "'C:\\\\temp'"},
      {"caf\u00e9", "'caf\u00e9'"}, {"\u00a0", "'\\xa0'"}, {"\u200b", "'\\u200b'"},
      {"it's", "\"it's\""}, {"it's \"x\"", "'it\\'s \"x\"'"}, {"say \"hi\"", "'say \"hi\"'"},
      {"\U000E0001", "'\\U000e0001'"}, {"\x7f\x1b\t\r", "'\\x7f\\x1b\\t\\r'"},
      {"\xff", "'\xef\xbf\xbd'"},  // an invalid byte reads as U+FFFD
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(py_repr(text), want) << want;
}

TEST(Generator, IdentifierRuleTable) {
  const std::pair<std::string, std::string> cases[] = {
      {"Save btn", "Save_btn"}, {"2nd-row", "_2nd_row"}, {"  total  ", "total"}, {"Größe", "Größe"},
      {"a.b", "a_b"}, {"---", "___"}, {"", ""}, {" \u3000\t", ""},
      // sound additions: keywords, characters Python refuses, digit values
      {"class", "class_"}, {"None", "None_"}, {"pass", "pass_"}, {"match", "match"},
      {"\u00bd", "_"}, {"x\u00b2", "x_"}, {"\u00b2x", "__x"}, {"\u0663abc", "_\u0663abc"},
      {"\u2460", "__"}, {"\uff43\uff4c\uff41\uff53\uff53", "\uff43\uff4c\uff41\uff53\uff53_"},  // NFKC "class"
      {"\u2e2f", "_"}, {"caf\u00e9 au lait", "caf\u00e9_au_lait"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(_safe_ident(text), want) << text;
}

TEST(Generator, DefaultAndReservedVariableNames) {
  EXPECT_EQ(_default_varname(*element("w0003", "Text")), "text_w0003");
  EXPECT_EQ(_default_varname(*element("w0001", "Button")), "button_w0001");
  EXPECT_EQ(_default_varname(*element("W1", "ΣΑΣ")), "σας_W1");      // full mapping, final sigma
  EXPECT_EQ(_default_varname(*element("x", "İ")), "i__x");  // "i" and a combining dot above
  EXPECT_EQ(_default_varname(*element("w", "")), "_w_");              // "_w" is Tk's path name
  EXPECT_EQ(_default_varname(*element("init__", "_")), "__init___");
  for (const char* name : {"title", "geometry", "mainloop", "destroy", "configure", "tk", "children",
                           "master", "_w", "root_frame", "_t", "_build_ui", "__init__", "__class__",
                           "__dict__", "__debug__", "__slots__", "__anything__", "_windowingsystem_cached",
                           "_tkloaded", "\U0001D42Ditle",
                           // tkinter of 3.13 only, and of 3.11 on: the table holds every version's
                           "after_info", "_unbind", "busy", "tk_busy_hold", "busy_status", "info_patchlevel"})
    EXPECT_TRUE(is_reserved_member(name)) << name;
  for (const char* name : {"title_", "__init___", "Save_btn", "on_Save_btn", "label_w0002", "__", "_____",
                           "__x", "x__", "text_w0003", "Title"})
    EXPECT_FALSE(is_reserved_member(name)) << name;
}

TEST(Generator, FontRuleTable) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""}, {" \t ", ""}, {"Arial 12", "('Arial', 12)"},
      {"Arial 12 bold italic", "('Arial', 12, 'bold', 'italic')"}, {"Arial 012", "('Arial', 12)"},
      {"Arial", "'Arial'"}, {"Arial bold", "'Arial bold'"}, {"12 Arial", "'12 Arial'"},
      {"Arial -12", "'Arial -12'"}, {"{Times New Roman} 12", "'{Times New Roman} 12'"},
      {"('Arial', 12, 'bold')", "('Arial', 12, 'bold')"}, {"( 'Arial' , 012 )", "('Arial', 12)"},
      {"(Arial, 12)", "'(Arial, 12)'"}, {"(Arial 12)", "'(Arial 12)'"}, {"()", "'()'"},
      // beyond the table
      {"(\"it's\", -007, -0)", "(\"it's\", -7, 0)"}, {"('a',)", "\"('a',)\""}, {"('a\\b', 1)", "\"('a\\\\b', 1)\""},
      {"('', 1)", "('', 1)"}, {"(')", "\"(')\""}, {"Arial \u0661\u0662", "('Arial', 12)"},
      {"\u3000Arial\u2003 00  it's ", "('Arial', 0, \"it's\")"}, {"a\nb", "'a\\nb'"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(_parse_font(text), want) << text;
  // A size past Python's int-string limit is written in hexadecimal.
  std::string big = _parse_font("A " + std::string(700, '1'));
  EXPECT_EQ(big.substr(0, 8), "('A', 0x");
  // Only decimal digits make a size: other digit forms leave the font whole.
  const std::pair<std::string, std::string> no_size[] = {
      {"Arial \u00b2", "'Arial \u00b2'"}, {"Arial \u2460", "'Arial \u2460'"},
      {"Arial \u2075\u2070", "'Arial \u2075\u2070'"}, {"Arial 1\u2460 bold", "'Arial 1\u2460 bold'"},
      {"Arial \u0661\u00b2", "'Arial \u0661\u00b2'"},
  };
  for (const auto& [text, want] : no_size) EXPECT_EQ(_parse_font(text), want) << text;
}

// ---- failures and non-text values ---------------------------------------------------

TEST(Generator, FailsOnlyOnNonTextFontOrCommand) {
  auto export_one = [](ElementPtr e) {
    Project p;
    p.elements.push_back(std::move(e));
    return export_python(p);
  };
  for (JsonValue bad : {JsonValue(12), JsonValue(true), JsonValue(JsonArray{JsonValue("Arial")}),
                        JsonValue(JsonObject{{"family", "Arial"}})}) {
    EXPECT_THROW(export_one(element("w1", "Label", "", {{"font", bad}})), std::runtime_error);
  }
  for (JsonValue bad : {JsonValue(nullptr), JsonValue(0), JsonValue(false), JsonValue(1.5), JsonValue(JsonArray{})}) {
    try {
      export_one(element("w0001", "Button", "", {{"command", bad}}));
      ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("w0001"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("\"command\""), std::string::npos) << e.what();
    }
  }
  EXPECT_NE(export_one(element("w1", "Label", "", {{"font", "Mono \u2460"}})).find("font='Mono \u2460'"),
            std::string::npos);
  // Absent-counting values of "font" and a non-Button's command are no failure.
  for (JsonValue ok : {JsonValue(nullptr), JsonValue(0), JsonValue(false), JsonValue(JsonArray{}), JsonValue(JsonObject{})}) {
    std::string text = export_one(element("w1", "Label", "", {{"font", ok}, {"command", 7}}));
    EXPECT_EQ(text.find("font="), std::string::npos);
  }
}

TEST(Generator, LiteralsOfNonTextValuesMatchPythonRepr) {
  const double doubles[] = {0.0, -0.0, 1.0, 0.1, 1e16, 1e15, 123456789012345680.0, 1e-4, 1e-5, 1.5e-7,
                            5e-324, 1.7976931348623157e308, -2.5, 3.14159, 1e22, 1e21, 0.000123, 100.0};
  std::string stdin_text, want;
  for (double d : doubles) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%a\n", d);
    stdin_text += buf;
    want += *py_literal(JsonValue(d)) + "\n";
  }
  PyRun r = run_python("import sys\nfor l in sys.stdin: print(repr(float.fromhex(l.strip())))\n", {}, stdin_text);
  EXPECT_EQ(r.out, want) << r.err;

  EXPECT_EQ(*py_literal(JsonValue(std::nan(""))), "float('nan')");
  EXPECT_EQ(*py_literal(JsonValue(-std::numeric_limits<double>::infinity())), "-float('inf')");
  EXPECT_EQ(*py_literal(JsonValue(JsonArray{JsonValue(nullptr), JsonValue(true), JsonValue(-3)})), "[None, True, -3]");
  EXPECT_EQ(*py_literal(JsonValue(JsonObject{{"a'", JsonValue("b")}, {"c", JsonValue(JsonObject{})}})), "{\"a'\": 'b', 'c': {}}");
  EXPECT_EQ(*py_literal(JsonValue::big_int("-98765432109876543210")), "-98765432109876543210");
  JsonValue deep = JsonValue(JsonArray{});
  for (int i = 1; i < MAX_LITERAL_DEPTH; ++i) deep = JsonValue(JsonArray{deep});
  EXPECT_TRUE(py_literal(deep).has_value());
  EXPECT_FALSE(py_literal(JsonValue(JsonArray{deep})).has_value());

  // Integers past Python's int-string limit are written in hexadecimal.
  std::string digits = "1" + std::string(1000, '0') + "7";
  std::string literal = *py_literal(JsonValue::big_int("-" + digits));
  EXPECT_EQ(literal.substr(0, 3), "-0x");
  PyRun big = run_python("import sys\nsys.set_int_max_str_digits(0)\nprint(eval(sys.stdin.read()) == -int(sys.argv[1]))\n",
                         {digits}, literal);
  EXPECT_EQ(big.out, "True\n") << big.err;
}

TEST(Generator, PresenceAndElementLines) {
  Project p;
  p.elements.push_back(element("w0003", "Text", "", {{"text", "Text..."}}));
  p.elements.push_back(element("w0004", "Scale"));
  p.elements.push_back(element("w0005", "Text", "", {{"text", "a\nb"}, {"bg", "0"}}, {"t\n1", "t\r2"}));
  p.elements.push_back(element("w0006", "Text", "", {{"text", JsonValue(JsonArray{})}, {"fg", 0.0}}));
  p.elements.push_back(element("w0007", "Button", "", {{"command", "do it"}}));
  p.elements.push_back(element("w0008", "Button", "", {{"command", "do it"}}));
  std::string text = export_python(p);
  for (const char* line : {
           "        self.text_w0003.insert('1.0', 'Text...')\n",
           "        self.scale_w0004 = ttk.Label(self.root_frame, text='Scale')\n",
           "        self.text_w0005.insert('1.0', 'a\\nb')\n",
           "        try: self.text_w0005.configure(bg='0')\n        except tk.TclError: pass\n",
           "        # tags(text_w0005): t 1, t 2\n",
           "        self.text_w0006.place(x=20, y=20, width=120, height=32)\n",
           "command=self.do_it)\n",
       })
    EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_EQ(text.find("text_w0006.insert"), std::string::npos);
  EXPECT_EQ(text.find("text_w0006.configure"), std::string::npos);
  size_t stub = text.find("    def do_it(self):\n");
  EXPECT_NE(stub, std::string::npos);
  EXPECT_EQ(text.find("def do_it", stub + 5), std::string::npos);
  EXPECT_EQ(compile_all({text}), "");
}

// Radio buttons take their id as their value and their group's variable;
// check and radio buttons are cleared of ttk's half-set state right after
// they are made, before any other line of theirs.
TEST(Generator, RadioButtonsTakeTheirIdAndCheckAndRadioButtonsStartClear) {
  Project p;
  p.elements.push_back(element("w0001", "Radiobutton", "", {{"text", "Light"}, {"bg", "#ff0000"}}));
  p.elements.push_back(element("it's \"x\"\n", "Radiobutton", "dark", {{"text", "Dark"}}));
  p.elements.push_back(element("w0003", "Checkbutton", "", {{"text", "Autosave"}, {"font", "Arial 9"}}));
  p.elements.push_back(element("w0004", "Label", "", {{"text", "Theme"}}));
  p.elements.push_back(element("w0005", "Button", "", {{"text", "OK"}}));
  std::string text = export_python(p);
  for (const char* lines : {
           "        self.radiobutton_w0001 = ttk.Radiobutton(self.root_frame, text='Light', value='w0001', "
           "variable=self.choice)\n"
           "        self.radiobutton_w0001.state(['!alternate'])\n"
           "        try: self.radiobutton_w0001.configure(bg='#ff0000')\n",
           "        self.dark = ttk.Radiobutton(self.root_frame, text='Dark', value='it\\'s \"x\"\\n', "
           "variable=self.choice)\n"
           "        self.dark.state(['!alternate'])\n"
           "        self.dark.place(",
           "        self.checkbutton_w0003 = ttk.Checkbutton(self.root_frame, text='Autosave')\n"
           "        self.checkbutton_w0003.state(['!alternate'])\n"
           "        try: self.checkbutton_w0003.configure(font=('Arial', 9))\n",
       })
    EXPECT_NE(text.find(lines), std::string::npos) << lines;
  // Only the two kinds with an indicator get either line.
  size_t clears = 0;
  for (size_t at = text.find("!alternate"); at != std::string::npos; at = text.find("!alternate", at + 1)) ++clears;
  EXPECT_EQ(clears, 3u);
  EXPECT_EQ(text.find("value=", text.find("self.label_w0004")), std::string::npos);
  EXPECT_EQ(compile_all({text}), "");
}

// A window cannot be 0 or fewer pixels wide or high: such a size, which a
// project file can bring, is refused with the size and where to set it,
// before any text is made.
TEST(Generator, WindowSizeBelowOneIsRefusedWithWhereToSetIt) {
  const std::pair<int32_t, int32_t> refused[] = {{0, 800}, {1200, 0}, {-5, 0}, {INT32_MIN, 1}, {1, -1}};
  for (auto [w, h] : refused) {
    Project p;
    p.canvas_w = w;
    p.canvas_h = h;
    p.elements.push_back(element("w0001", "Label"));
    try {
      export_python(p);
      ADD_FAILURE() << w << "x" << h << " exported";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "The window size " + std::to_string(w) + " x " + std::to_string(h) +
                                           " is too small: Width and Height must be at least 1. Set them in "
                                           "Project > Properties.");
    }
  }
  Project smallest;
  smallest.canvas_w = 1;
  smallest.canvas_h = 1;
  EXPECT_NE(export_python(smallest).find("        self.geometry('1x1')\n"), std::string::npos);
}

// Variables are attributes of the window, like the handler methods: an element
// whose variable name equals some Button's handler gets a trailing "_", in
// whichever order the two stand, so every Button's command stays its stub.
Project handler_clash_project() {
  Project p("Clashes", "dark");
  p.elements.push_back(element("w0001", "Label", "on_save"));  // before the Button that calls on_save
  p.elements.push_back(element("w0002", "Button", "", {{"text", "Save"}, {"command", "on_save"}}));
  p.elements.push_back(element("w0003", "Button", "save", {{"command", "save"}}));  // its own handler
  p.elements.push_back(element("w0004", "Button", "b", {{"command", ""}}));  // handler on_b
  p.elements.push_back(element("w0005", "Entry", "on_b"));
  p.elements.push_back(element("w0006", "Label", "\uff4f\uff4e_x"));  // NFKC "on_x"
  p.elements.push_back(element("w0007", "Button", "", {{"command", "on_x"}}));
  p.elements.push_back(element("w0008", "Label", "_noarg"));  // "_noarg_" is a member of tkinter.Tk
  p.elements.push_back(element("w0009", "Button", "", {{"command", "_noarg"}}));
  p.elements.push_back(element("w0010", "Label", "on_q"));  // the first "_" meets another handler
  p.elements.push_back(element("w0011", "Button", "", {{"command", "on_q"}}));
  p.elements.push_back(element("w0012", "Button", "", {{"command", "on_q_"}}));
  // Fonts whose second word holds digits that are not decimal digits.
  p.elements.push_back(element("w0013", "Label", "", {{"text", "sup"}, {"font", "Arial \u00b2"}}));
  p.elements.push_back(element("w0014", "Label", "", {{"text", "circled"}, {"font", "Arial \u2460"}}));
  p.elements.push_back(element("w0015", "Button", "", {{"text", "fifty"}, {"font", "Arial \u2075\u2070"}}));
  return p;
}

TEST(Generator, VariablesNeverTakeAButtonsHandlerName) {
  std::string text = export_python(handler_clash_project());
  for (const char* line : {
           "        self.on_save_ = ttk.Label(self.root_frame, text='')\n",
           "        self.button_w0002 = ttk.Button(self.root_frame, text='Save', style='Accent.TButton', "
           "command=self.on_save)\n",
           "        self.save_ = ttk.Button(self.root_frame, text='', style='Accent.TButton', command=self.save)\n",
           "        self.b = ttk.Button(self.root_frame, text='', style='Accent.TButton', command=self.on_b)\n",
           "        self.on_b_ = ttk.Entry(self.root_frame)\n",
           "        self.\uff4f\uff4e_x_ = ttk.Label(self.root_frame, text='')\n",
           "        self._noarg__ = ttk.Label(self.root_frame, text='')\n",
           "        self.on_q__ = ttk.Label(self.root_frame, text='')\n",
           "        try: self.label_w0013.configure(font='Arial \u00b2')\n",
           "        try: self.label_w0014.configure(font='Arial \u2460')\n",
           "        try: self.button_w0015.configure(font='Arial \u2075\u2070')\n",
           "    def on_save(self):\n", "    def save(self):\n", "    def on_b(self):\n", "    def on_x(self):\n",
           "    def _noarg(self):\n", "    def on_q(self):\n", "    def on_q_(self):\n",
       })
    EXPECT_NE(text.find(line), std::string::npos) << line;
  // Without a clash nothing changes: the element's own name stays.
  Project plain;
  plain.elements.push_back(element("w0001", "Label", "on_save"));
  plain.elements.push_back(element("w0002", "Button", "", {{"command", "on_load"}}));
  EXPECT_NE(export_python(plain).find("        self.on_save = ttk.Label("), std::string::npos);
}

// Each element gets a variable of its own: one that an earlier element holds
// takes the first free "_2", "_3", ..., never one that another element's own
// name gives nor a member of the window; a Button's default handler follows
// its variable.
TEST(Generator, RepeatedNamesGetVariablesOfTheirOwn) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> elements;  // type, name
    std::vector<std::string> vars;
    std::vector<std::string> handlers;
  };
  const Case cases[] = {
      {{{"Entry", "name"}, {"Entry", "name"}, {"Entry", "name"}}, {"name", "name_2", "name_3"}, {"", "", ""}},
      // A later element's own "name_2" keeps it: the repeated one skips it.
      {{{"Entry", "name"}, {"Entry", "name"}, {"Label", "name_2"}}, {"name", "name_3", "name_2"}, {"", "", ""}},
      // Names that give one variable are repeated names too (NFKC).
      {{{"Label", "Save btn"}, {"Label", "Save-btn"}, {"Label", "\uff33ave_btn"}},
       {"Save_btn", "Save_btn_2", "\uff33ave_btn_3"}, {"", "", ""}},
      {{{"Button", "ok"}, {"Button", "ok"}}, {"ok", "ok_2"}, {"on_ok", "on_ok_2"}},
      // A variable that meets a handler steps aside without meeting another.
      {{{"Button", "go"}, {"Entry", "on_go"}, {"Entry", "on_go_"}}, {"go", "on_go__", "on_go_"}, {"on_go", "", ""}},
      {{{"Label", "title"}, {"Label", "title"}}, {"title_", "title__2"}, {"", ""}},
      {{{"Label", "a"}, {"Label", "b"}}, {"a", "b"}, {"", ""}},
  };
  for (const Case& c : cases) {
    Project p;
    int n = 0;
    for (const auto& [type, name] : c.elements)
      p.elements.push_back(element("w000" + std::to_string(++n), type, name));
    const ScriptNames names = script_names(p);
    EXPECT_EQ(names.vars, c.vars) << c.vars.front();
    EXPECT_EQ(names.handlers, c.handlers) << c.vars.front();
    const std::string text = export_python(p);
    for (const std::string& var : c.vars) EXPECT_NE(text.find("        self." + var + " = "), std::string::npos) << var;
  }
}

// Two Entries named alike are two widgets of the running window, each
// reachable by its own variable, each where it was placed.
TEST(GeneratorPython, EntriesWithOneNameAreBothReachable) {
  if (!has_display()) GTEST_SKIP() << "no DISPLAY";
  Project p("Contact", "dark");
  p.elements.push_back(element("w0001", "Entry", "name", {}, {}, 10, 10, 150, 28));
  p.elements.push_back(element("w0002", "Entry", "name", {}, {}, 10, 50, 150, 28));
  p.elements.push_back(element("w0003", "Button", "send", {{"text", "Send"}}, {}, 10, 90));
  TempDir dir;
  write_file(dir / "script.py", export_python(p));
  PyRun r = run_python(std::string(BUILD_APP) +
      "app.name.insert(0, 'first')\n"
      "app.name_2.insert(0, 'second')\n"
      "print(app.name is not app.name_2, app.name.get(), app.name_2.get(), app.name.winfo_y(), app.name_2.winfo_y())\n"
      "print(sum(1 for w in app.root_frame.winfo_children() if w.winfo_class() == 'TEntry'))\n"
      "app.destroy()\n",
      {(dir / "script.py").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "True first second 10 50\n2\n") << r.err;
}

// ---- differential against CPython ----------------------------------------------------

TEST(GeneratorPython, QuotedLiteralEqualsReprForAwkwardStrings) {
  std::vector<std::string> cases = {
      "'", "\"", "'\"", "\"'\"", "''", "\\", "\\'", "a\\", "\\\\n", "it's", "say \"x\"", "\u0085",
      "\u00a0", "\u00ad", "\u200b", "\u2028", "\u2029", "\ufeff", "\U0001F600\U0001F468\u200d\U0001F469",
      "e\u0301\u0308", "\ue000\U000F0000\U0010FFFD", "\u0378\U000E0080\U0010FFFF", "\u3000 \u2003",
      "\u202e\u2066", "\U000E0041", "\ud7ff\ue000\ufffd\uffff", "Gr\u00f6\u00dfe", "\u0661", "\x7f\u0080\u009f",
  };
  std::string controls;
  for (char c = 1; c < 0x20; ++c) controls += c;
  cases.push_back(controls);
  cases.push_back(std::string("\0", 1));
  // Each text also between double quotes, as the script's THEMES is written:
  // that literal reads back as the text.
  std::string stdin_text, want;
  for (const auto& c : cases) {
    std::string double_quoted = py_str_literal(c, '"');
    EXPECT_TRUE(double_quoted.front() == '"' && double_quoted.back() == '"') << double_quoted;
    stdin_text += hex(c) + "\t" + double_quoted + "\n";
    want += py_repr(c) + " True\n";
  }
  PyRun r = run_python(
      "import ast, sys\n"
      "out = []\n"
      "for l in sys.stdin.read().split('\\n')[:-1]:\n"
      "    h, double_quoted = l.split('\\t')\n"
      "    text = bytes.fromhex(h).decode()\n"
      "    out.append('%s %s' % (repr(text), ast.literal_eval(double_quoted) == text))\n"
      "sys.stdout.buffer.write(('\\n'.join(out) + '\\n').encode())\n",
      {}, stdin_text);
  EXPECT_EQ(r.out, want) << r.err;
}

// Code points of the sweeps: all of planes 0 to 3 and 14, every 97th of the
// others (unassigned and private-use planes), no surrogates.
std::vector<char32_t> sweep_code_points() {
  std::vector<char32_t> cps;
  for (char32_t c = 0; c < 0x110000; ++c) {
    if (c >= 0xD800 && c < 0xE000) continue;
    uint32_t plane = c >> 16;
    if (plane <= 3 || plane == 14 || c % 97 == 0) cps.push_back(c);
  }
  return cps;
}

// The Unicode version of this python3's tables (unicodedata.unidata_version),
// as ICU writes versions: 3.11 knows 14.0, 3.13 15.1.
std::array<uint8_t, 2> python_unicode_version() {
  static const std::array<uint8_t, 2> version = [] {
    PyRun r = run_python("import unicodedata\nprint(*unicodedata.unidata_version.split('.')[:2])\n");
    std::istringstream in(r.out);
    int major = 0, minor = 0;
    if (r.status != 0 || !(in >> major >> minor)) throw std::runtime_error("no Unicode version from python3: " + r.err);
    return std::array<uint8_t, 2>{static_cast<uint8_t>(major), static_cast<uint8_t>(minor)};
  }();
  return version;
}

bool newer_than_python_tables(char32_t c) {
  UVersionInfo age;
  u_charAge(static_cast<UChar32>(c), age);
  return std::array<uint8_t, 2>{age[0], age[1]} > python_unicode_version();
}

// ICU here may know a later Unicode version than python3 does: code points
// assigned after python3's version are printable to ICU and escaped by
// Python, and are the only differences allowed. The rest go to Python in runs
// of 256.
TEST(GeneratorPython, QuotedLiteralEqualsReprForSweptCodePoints) {
  std::vector<std::u32string> runs(1);
  std::u32string newer;
  for (char32_t c : sweep_code_points()) {
    if (newer_than_python_tables(c)) {
      newer += c;
      continue;
    }
    if (runs.back().size() == 256) runs.emplace_back();
    runs.back() += c;
  }
  runs.push_back(newer);
  std::string stdin_text;
  for (const auto& run : runs) stdin_text += hex(u32_to_utf8(run)) + "\n";
  PyRun r = run_python(
      "import sys\n"
      "runs = [bytes.fromhex(l.strip()).decode() for l in sys.stdin]\n"
      "out = [repr(r) for r in runs[:-1]] + [repr(c) for c in runs[-1]]\n"
      "sys.stdout.buffer.write(('\\n'.join(out) + '\\n').encode())\n",
      {}, stdin_text);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines = split_lines(r.out);
  ASSERT_EQ(lines.size(), runs.size() - 1 + newer.size());
  int mismatches = 0;
  for (size_t i = 0; i + 1 < runs.size(); ++i) {
    std::string mine = py_repr(u32_to_utf8(runs[i]));
    if (mine != lines[i] && ++mismatches < 5)
      ADD_FAILURE() << "run from U+" << std::hex << static_cast<unsigned>(runs[i][0]) << "\n" << mine << "\n" << lines[i];
  }
  EXPECT_EQ(mismatches, 0);
  int differ = 0;
  for (size_t k = 0; k < newer.size(); ++k) differ += py_repr(u32_to_utf8(newer.substr(k, 1))) != lines[runs.size() - 1 + k];
  RecordProperty("newer_unicode_differences", differ);
  // Each Unicode version adds a few thousand characters at most (15.0 4,489,
  // 16.0 5,185); anything more means the age lookup is wrong.
  UVersionInfo icu;
  u_getUnicodeVersion(icu);
  size_t versions_apart = std::max(1, icu[0] - python_unicode_version()[0] + 1);
  EXPECT_LT(newer.size(), 6000u * versions_apart);
}

// Identifiers from every code point of the sweep, alone, after a letter and
// before a digit: Python accepts each, reads none as a keyword, and compiles
// a sample as attribute and method names.
TEST(GeneratorPython, SafeIdentIsAlwaysAPythonIdentifier) {
  std::set<std::string> idents;
  for (char32_t c : sweep_code_points()) {
    if (c == 0) continue;
    std::string s;
    append_utf8(s, c);
    for (const std::string& text : {s, "a" + s, s + "9"}) {
      std::string id = _safe_ident(text);
      if (!id.empty()) idents.insert(id);
    }
  }
  for (const char* kw : {"False", "await", "yield", "\U0001D41Fass", "\uff41s"}) idents.insert(_safe_ident(kw));
  std::string stdin_text;
  for (const auto& id : idents) stdin_text += id + "\n";
  PyRun r = run_python(
      "import sys, keyword, unicodedata\n"
      "names = sys.stdin.read().split('\\n')[:-1]\n"
      "bad = [n for n in names if not n.isidentifier() or keyword.iskeyword(n)\n"
      "       or keyword.iskeyword(unicodedata.normalize('NFKC', n))]\n"
      "sample = [n for i, n in enumerate(names) if i % 20 == 0 or not n.isascii()][::40] + names[-5:]\n"
      "src = ''.join('self.%s = 1\\n' % n for n in sample)\n"
      "src += 'class A:\\n' + ''.join('    def %s(self): pass\\n' % n for n in sample)\n"
      "compile(src, 'x', 'exec')\n"
      "print(len(names), [ascii(n) for n in bad[:20]])\n",
      {}, stdin_text);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, std::to_string(idents.size()) + " []\n") << r.err;
}

// The reserved table holds what a live tk.Tk instance carries, in this Python.
TEST(GeneratorPython, ReservedNamesCoverTk) {
  PyRun r = run_python("import tkinter\nprint('\\n'.join(n for n in dir(tkinter.Tk) if not n.startswith('__')))\n");
  ASSERT_EQ(r.status, 0) << r.err;
  for (const auto& name : split_lines(r.out)) EXPECT_TRUE(is_reserved_member(name)) << name;
}

// ---- scripts under a display ---------------------------------------------------------

// Each row of the kinds table exports a constructor that builds the Tk class
// the row's live widget has (the editor's tests check the live side), the
// fallback row included.
TEST(GeneratorPython, EveryKindExportsTheClassOfItsLiveWidget) {
  if (!has_display()) GTEST_SKIP() << "no DISPLAY";
  Project p;
  std::vector<const WidgetKind*> kinds;
  for (const WidgetKind& k : WIDGET_KINDS) kinds.push_back(&k);
  kinds.push_back(&FALLBACK_KIND);
  std::vector<std::string> want = {"title Quorvane Project", "size 1200x800"};
  for (size_t i = 0; i < kinds.size(); ++i) {
    std::string type = kinds[i]->shows_type_name ? "Scale" : std::string(kinds[i]->type);
    auto e = element("w" + std::to_string(1000 + i), type, "", default_props_of(type), {}, 10, 10 + 40 * int(i), 120, 30);
    p.elements.push_back(e);
    want.push_back(std::string(kinds[i]->tk_class) + " 10," + std::to_string(10 + 40 * i) + " 120x30");
  }
  TempDir dir;
  write_file(dir / "script.py", export_python(p));
  PyRun r = run_python(read_file(FIXTURES / "py" / "run_script.py"), {(dir / "script.py").string(), "App"});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> got = split_lines(r.out);
  ASSERT_EQ(got.size(), want.size()) << r.out;
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_EQ(got[i].substr(0, got[i].find(" bg=")), want[i]) << r.out;
}

TEST(GeneratorPython, ExportedWindowsBuildAsDesigned) {
  if (!has_display()) GTEST_SKIP() << "no DISPLAY";
  struct Case {
    Project project;
    std::string class_name;
    std::vector<std::string> want;
  };
  std::vector<Case> cases;
  cases.push_back({all_types_project(), "App",
                   {"title All types \u00e9\u00e8 \U0001F600", "size 700x500", "TButton 10,10 100x30",
                    "TLabel 10,50 200x30", "TEntry 10,90 150x28",
                    "Text 200,90 300x120 bg=#123456 content='Line 1\\nLine \"2\"'", "Frame 520,10 160x160 bg=#abcdef",
                    "TCheckbutton 10,220 120x30", "TRadiobutton 10,260 120x30", "TLabel 10,300 120x30",
                    "Text 200,220 100x50 bg=#ffffff content=''"}});
  cases.push_back({demo_project(), "App", {"title Demo", "size 640x480", "TButton 10,20 120x32", "TLabel 50,80 120x32"}});
  cases.push_back({hostile_project(), "PreviewApp", {}});
  cases.push_back({nontext_project(), "App", {}});
  for (const Case& c : cases) {
    TempDir dir;
    write_file(dir / "script.py", export_python(c.project, c.class_name));
    PyRun r = run_python(read_file(FIXTURES / "py" / "run_script.py"), {(dir / "script.py").string(), c.class_name});
    ASSERT_EQ(r.status, 0) << c.project.title << "\n" << r.err;
    std::vector<std::string> got = split_lines(r.out);
    // app.title() ends at a NUL under Python 3.11 with Tk 8.6.13 and not under
    // 3.13 with 8.6.16, which give back the line breaks after it too: the size
    // and the widgets are the last lines.
    ASSERT_GE(got.size(), c.project.elements.size() + 2) << r.out;
    const size_t size_line = got.size() - c.project.elements.size() - 1;
    if (!c.want.empty()) {
      EXPECT_EQ(got, c.want);
    } else {
      // Every widget is there, at its place; the title made the round trip.
      EXPECT_EQ(got[size_line], "size 1200x800");
      for (size_t i = 0; i < c.project.elements.size(); ++i)
        EXPECT_NE(got[size_line + 1 + i].find(" 20,20 120x32"), std::string::npos) << got[size_line + 1 + i];
    }
  }
}

// The export of names and fonts that used to break it compiles, builds its
// window under tkinter, and every Button invokes its own stub method.
TEST(GeneratorPython, EveryButtonOfAnExportInvokesItsStub) {
  if (!has_display()) GTEST_SKIP() << "no DISPLAY";
  TempDir dir;
  write_file(dir / "script.py", export_python(handler_clash_project(), "App"));
  PyRun r = run_python(
      "import importlib.util, inspect, sys\n"
      "from tkinter import ttk\n"
      "spec = importlib.util.spec_from_file_location('exported', sys.argv[1])\n"
      "module = importlib.util.module_from_spec(spec)\n"
      "spec.loader.exec_module(module)\n"
      "stubs = [n for n, v in vars(module.App).items() if inspect.isfunction(v) and not n.startswith('_') or n == '_noarg']\n"
      "errors = []\n"
      "module.App.report_callback_exception = lambda self, *exc: errors.append(repr(exc[1]))\n"
      "app = module.App()\n"
      "app.update()\n"
      "calls = []\n"
      "for name in stubs:\n"
      "    assert inspect.ismethod(getattr(app, name)), name\n"
      "buttons = [w for w in app.root_frame.winfo_children() if isinstance(w, ttk.Button)]\n"
      "for b in buttons:\n"
      "    b.invoke()\n"
      "widgets = len(app.root_frame.winfo_children())\n"
      "app.destroy()\n"
      "print(widgets, len(buttons), sorted(stubs), errors)\n",
      {(dir / "script.py").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "15 8 ['_noarg', 'on_b', 'on_button_w0015', 'on_q', 'on_q_', 'on_save', 'on_x', 'save'] []\n") << r.err;
}

// The script's THEMES, as Python reads it, is the table's palettes with the
// script's keys, in the table's order; a name no palette has gets the first.
TEST(GeneratorPython, ScriptThemesAreTheTablesPalettes) {
  JsonObject want;
  for (const ThemeRow& row : THEMES) {
    JsonObject colours;
    for (const ThemeKey& key : SCRIPT_THEME_KEYS) colours.set(std::string(key.name), std::string(row.colours.*key.colour));
    want.set(std::string(row.name), std::move(colours));
  }
  TempDir dir;
  write_file(dir / "script.py", export_python(Project()));
  PyRun r = run_python(
      "import ast, json, sys\n"
      "tree = ast.parse(open(sys.argv[1], encoding='utf-8').read())\n"
      "themes = next(n.value for n in tree.body if isinstance(n, ast.Assign) and n.targets[0].id == 'THEMES')\n"
      "fn = next(n for n in tree.body if isinstance(n, ast.FunctionDef) and n.name == 'apply_theme')\n"
      "print(json.dumps(ast.literal_eval(themes), indent=2))\n"
      "print(ast.unparse(fn.body[0]))\n",
      {(dir / "script.py").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, dump_json(JsonValue(std::move(want))) + "\n" + "t = THEMES.get(name, THEMES[" +
                       py_repr(THEMES[0].name) + "])\n");
}

// A Preferences window as a user meets it: three radio buttons and two check
// buttons, all clear at first; choosing a radio button clears the others,
// each check button toggles on its own.
TEST(GeneratorPython, ExportedRadioAndCheckButtonsWorkAsAUserExpects) {
  if (!has_display()) GTEST_SKIP() << "no DISPLAY";
  Project p("Preferences", "dark");
  const char* radios[] = {"Light", "Dark", "System"};
  for (int i = 0; i < 3; ++i)
    p.elements.push_back(element("w000" + std::to_string(i + 1), "Radiobutton", radios[i], {{"text", radios[i]}}, {},
                                 10, 10 + 40 * i));
  p.elements.push_back(element("w0004", "Checkbutton", "Autosave", {{"text", "Autosave"}}, {}, 200, 10));
  p.elements.push_back(element("w0005", "Checkbutton", "Spelling", {{"text", "Spelling"}}, {}, 200, 50));
  TempDir dir;
  write_file(dir / "script.py", export_python(p));
  PyRun r = run_python(std::string(BUILD_APP) +
      "widgets = [app.Light, app.Dark, app.System, app.Autosave, app.Spelling]\n"
      "def chosen():\n"
      "    half = [w for w in widgets if w.instate(['alternate'])]\n"
      "    assert not half, half\n"
      "    return ' '.join(str(w.cget('text')) for w in widgets if w.instate(['selected'])) or '-'\n"
      "def click(w):\n"
      "    for event in ('<Enter>', '<ButtonPress-1>', '<ButtonRelease-1>', '<Leave>'):\n"
      "        w.event_generate(event, x=5, y=5)\n"
      "        app.update()\n"
      "out = [chosen()]\n"
      "for w in (app.Light, app.Dark, app.Dark, app.Autosave, app.System, app.Spelling, app.Autosave):\n"
      "    click(w)\n"
      "    out.append(chosen())\n"
      "app.destroy()\n"
      "print(' | '.join(out))\n",
      {(dir / "script.py").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "- | Light | Dark | Dark | Dark Autosave | System Autosave | System Autosave Spelling | System Spelling\n")
      << r.err;
}

// Every text of an exported window, one widget of each kind, stays at 4.5:1
// or more against its background in each state a user can bring about, in
// every palette, and every indicator, mark and focus ring at 3:1 against what
// surrounds it; Tk's own style lookup is the oracle.
TEST(GeneratorPython, ExportedTextIsReadableInEveryStateOfEveryPalette) {
  if (!has_display()) GTEST_SKIP() << "no DISPLAY";
  for (const ThemeRow& row : THEMES) {
    const std::string theme(row.name);
    Project p("Contrast", theme);
    int y = 10;
    for (const WidgetKind& k : WIDGET_KINDS) {
      p.elements.push_back(element("w" + std::to_string(y), std::string(k.type), "", default_props_of(k.type), {}, 10, y));
      y += 40;
    }
    p.elements.push_back(element("w9999", "Scale", "", default_props_of("Scale"), {}, 10, y));
    TempDir dir;
    write_file(dir / "script.py", export_python(p));
    PyRun r = run_python(read_file(FIXTURES / "py" / "check_contrast.py"), {(dir / "script.py").string(), "App"});
    ASSERT_EQ(r.status, 0) << theme << "\n" << r.err;
    std::vector<std::string> lines = split_lines(r.out);
    ASSERT_FALSE(lines.empty()) << theme << "\n" << r.err;
    EXPECT_EQ(lines.size(), 1u) << theme << ":\n" << r.out;
    // The checker checks each widget for exactly the pairs its tables name
    // (texts in every state, indicators, marks and focus rings in the states
    // they show in), and fails on a class they lack.
    size_t pairs = 0, widgets = 0;
    ASSERT_EQ(std::sscanf(lines.back().c_str(), "checked %zu pairs of %zu widgets", &pairs, &widgets), 2) << lines.back();
    EXPECT_EQ(widgets, p.elements.size()) << theme;
    EXPECT_GE(pairs, widgets) << theme;
  }
}

// ---- fuzz: project data is never code ------------------------------------------------

namespace {

class HostileGen {
 public:
  explicit HostileGen(uint32_t seed) : rng_(seed) {}

  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int percent) { return pick(100) < percent; }

  std::string text() {
    static const std::vector<std::string> pieces = {
        "\"\"\"", "'''", "\\", "\n", "\r", "\r\n", "\x0b", "\x0c", "\x1c", "\x1e", "\u0085", "\u2028", "\u2029",
        std::string("\0", 1), "__import__('os')", "'; import os; '", "\"); import os; (\"", "\U0001F600",
        "\u202e", "\u00e9", "\ufb01", "\u00bd", "\u00b2", "\U0001D42Ditle", "class", "title", "__init__", " ",
        "\t", "x", "0", "{", "}", "#", "\\N{DASH}", "\\x41", "\\'", "'", "\"", "(", ")", ",", "12", "-3",
        "Arial", "self", "tk", "\u0661", "\u2460", "\uff43lass", "_", "\U000E0001", "\ufeff", "\u200d"};
    std::string s;
    int n = pick(6);
    for (int i = 0; i < n; ++i) {
      if (chance(15)) {
        char32_t c = static_cast<char32_t>(pick(0x110000));
        if (c >= 0xD800 && c < 0xE000) c = 0xFFFD;
        append_utf8(s, c);
      } else {
        s += pieces[pick(static_cast<int>(pieces.size()))];
      }
    }
    return s;
  }

  JsonValue nontext(int depth = 0) {
    switch (pick(depth > 3 ? 8 : 11)) {
      case 0: return JsonValue(nullptr);
      case 1: return JsonValue(chance(50));
      case 2: return JsonValue(static_cast<int64_t>(rng_()) - int64_t{1} * (1 << 30) * 2);
      case 3: return JsonValue(0);
      case 4: return JsonValue::big_int((chance(50) ? "-" : "") + std::string(1, '1' + pick(9)) + std::string(pick(900), '7'));
      case 5: {
        const double d[] = {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                            -0.0, 0.0, 1e300, 5e-324, 0.1, -12.5};
        return JsonValue(d[pick(9)]);
      }
      case 6: return JsonValue(text());
      case 7: return JsonValue(std::numeric_limits<int64_t>::min());
      case 8: {
        JsonArray a;
        for (int i = pick(4); i > 0; --i) a.push_back(nontext(depth + 1));
        return JsonValue(std::move(a));
      }
      case 9: {
        JsonObject o;
        for (int i = pick(4); i > 0; --i) o.set(text(), nontext(depth + 1));
        return JsonValue(std::move(o));
      }
      default: {
        JsonValue v = JsonValue(JsonArray{});
        for (int i = 90 + pick(30); i > 0; --i) v = JsonValue(JsonArray{v});
        return v;
      }
    }
  }

  JsonValue value(int nontext_percent) { return chance(nontext_percent) ? nontext() : JsonValue(text()); }

  int32_t coord() {
    if (chance(10)) return chance(50) ? INT32_MIN : INT32_MAX;
    return pick(2000) - 200;
  }
  // A window size: mostly one that exports, now and then one below 1.
  int32_t size() { return chance(5) ? coord() : chance(5) ? INT32_MAX : 1 + pick(2000); }

 private:
  std::mt19937 rng_;
};

}  // namespace

// The program's tables as the export checker reads them (its TABLES file).
std::string checker_tables() {
  JsonArray widgets, properties;
  auto add = [&](const WidgetKind& k) {
    widgets.emplace_back(JsonObject{{"class", k.py_class},
                                    {"options", k.py_options},
                                    {"value_is_id", k.py_value_is_id},
                                    {"starts_clear", k.py_starts_clear},
                                    {"container", k.container}});
  };
  for (const WidgetKind& k : WIDGET_KINDS) add(k);
  add(FALLBACK_KIND);
  for (const PropertySpec& p : PROPERTIES)
    if (!p.py_keyword.empty()) properties.emplace_back(JsonObject{{"keyword", p.py_keyword}, {"kind", p.kind->name}});
  return dump_json(JsonObject{{"widgets", std::move(widgets)}, {"properties", std::move(properties)}});
}

namespace {

// Runs the export checker on scripts that share one line of expected values
// (see check_script_ast.py); returns its complaints.
PyRun check_scripts(const std::vector<std::string>& scripts, const std::string& exp) {
  TempDir dir;
  for (size_t i = 0; i < scripts.size(); ++i) {
    write_file(dir / (std::to_string(i) + ".py"), scripts[i]);
    write_file(dir / (std::to_string(i) + ".exp"), exp);
  }
  write_file(dir / "tables.json", checker_tables());
  return run_python(read_file(FIXTURES / "py" / "check_script_ast.py"),
                    {dir.path().string(), std::to_string(scripts.size()), (FIXTURES / "empty_project.py").string(),
                     (dir / "tables.json").string()});
}

// Each script but the first is reported, by its number.
void expect_all_but_first_rejected(const std::vector<std::string>& scripts, const std::string& exp) {
  PyRun r = check_scripts(scripts, exp);
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> complaints = split_lines(r.out);
  ASSERT_EQ(complaints.size(), scripts.size() - 1) << r.out;
  for (size_t i = 1; i < scripts.size(); ++i)
    EXPECT_EQ(complaints[i - 1].substr(0, complaints[i - 1].find(':')), std::to_string(i)) << r.out;
}

// The text with its first `from` replaced; the test fails when it is missing.
std::string replaced(const std::string& text, const std::string& from, const std::string& to) {
  std::string s = text;
  size_t at = s.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? s : s.replace(at, from.size(), to);
}

}  // namespace

// The checker itself: the Demo script passes, and each way data could turn
// into code is reported.
TEST(GeneratorPython, AstCheckerRejectsInjectedCode) {
  const std::string demo = read_file(FIXTURES / "demo_project.py");
  auto variant = [&demo](const std::string& from, const std::string& to) { return replaced(demo, from, to); };
  expect_all_but_first_rejected(
      {
          demo,
          variant("# tags(Save_btn): io, main", "# tags(Save_btn): io\nimport os"),
          variant("text='Hello'", "text=__import__('os')"),
          variant("text='Hello'", "text='a' + 'b'"),
          variant("Project: Demo", "Project: De\nmo"),
          variant("font=('Arial', 12, 'bold')", "font=('Arial', 12, 'bold'); import os"),
          variant("command=self.on_Save_btn", "command=self.destroy"),
          variant("        self.label_w0002.place(", "        os.system('x')\n        self.label_w0002.place("),
          variant("    def on_Save_btn(self):\n        pass", "    def on_Save_btn(self):\n        exec('x')"),
          variant("width=120, height=32)\n\n        # tags", "width=float('1e3'), height=32)\n\n        # tags"),
          variant("self.geometry('640x480')", "self.geometry('0x480')"),
      },
      hex("App") + "\n" + hex("Demo") + "\n" + hex("0.2.0-Basic") + "\n" + hex("light") + "\n" + hex("Save") + "\n" +
          hex("Hello") + "\n");
}

// The lines of check and radio buttons: a value that is a literal and the
// group's variable, on radio buttons only, and the clearing statement right
// after each creation.
TEST(GeneratorPython, AstCheckerHoldsRadioValuesAndClearedStates) {
  Project p("Prefs", "dark");
  p.elements.push_back(element("w0001", "Radiobutton", "r", {{"text", "Light"}}));
  p.elements.push_back(element("w0002", "Checkbutton", "c", {{"text", "Autosave"}}));
  const std::string base = export_python(p);
  auto variant = [&base](const std::string& from, const std::string& to) { return replaced(base, from, to); };
  const std::string clear_r = "        self.r.state(['!alternate'])\n";
  expect_all_but_first_rejected(
      {
          base,
          variant("value='w0001'", "value=__import__('os')"),
          variant(", value='w0001'", ""),
          variant(", value='w0001'", ", value='w0001', value='w0002'"),
          variant("text='Autosave'", "text='Autosave', value='w0002'"),
          variant(clear_r, ""),
          variant(clear_r, "        self.r.state(['alternate'])\n"),
          variant(clear_r, "        self.c.state(['!alternate'])\n"),
          variant(clear_r, "        self.r.state(['!alternate'])\n" + clear_r),
          variant("        self.r.place(", "        self.r.state(['!alternate'])\n        self.r.place("),
          variant("        self.c.state(['!alternate'])\n", "        self.c.state(['!alternate'], os.system('x'))\n"),
          // The group's variable: made first, one of its own, passed as made.
          variant(", variable=self.choice", ""),
          variant("variable=self.choice", "variable=self.c"),
          variant("variable=self.choice", "variable=tk.StringVar(self, value='')"),
          variant("tk.StringVar(self, value='')", "tk.StringVar(self, value='w0001')"),
          variant("tk.StringVar(self, value='')", "__import__('os')"),
          variant("        self.choice = tk.StringVar(self, value='')\n",
                  "        self.choice = tk.StringVar(self, value='')\n"
                  "        self.spare = tk.StringVar(self, value='')\n"),
          variant("        self.c = ttk.Checkbutton", "        self.choice = ttk.Checkbutton"),
      },
      hex("App") + "\n" + hex("Prefs") + "\n" + hex("0.2.0-Basic") + "\n" + hex("dark") + "\n" + hex("Light") + "\n" +
          hex("Autosave") + "\n");
}

TEST(GeneratorPython, FuzzedProjectsExportToTemplateStatementsOnly) {
  auto is_known = [](const std::string& t) { return !widget_kind(t).shows_type_name; };
  HostileGen g(20240611);
  TempDir dir;
  int exported = 0, refused = 0;
  for (int n = 0; n < 300; ++n) {
    Project p;
    p.title = g.text();
    p.version = g.text();
    p.theme = g.text();
    p.author = g.text();
    p.canvas_w = g.size();
    p.canvas_h = g.size();
    int count = g.pick(8);
    for (int i = 0; i < count; ++i) {
      std::string type = g.chance(80) ? std::string(WIDGET_KINDS[g.pick(static_cast<int>(std::size(WIDGET_KINDS)))].type) : g.text();
      auto e = element(g.chance(80) ? "w" + std::to_string(1000 + g.pick(20)) : g.text(), type,
                       g.chance(70) ? g.text() : "", {}, {}, g.coord(), g.coord(), g.coord(), g.coord());
      for (int t = g.pick(3); t > 0; --t) e->tags.push_back(g.text());
      // Every property of the table, and a key that is none.
      for (const PropertySpec& prop : PROPERTIES) {
        if (!g.chance(60)) continue;
        // Values the export refuses are rarer, so that most projects export.
        bool strict = prop.kind == &FONT_VALUE || prop.kind == &HANDLER_VALUE;
        e->props.set(std::string(prop.key), g.value(strict ? 8 : 40));
      }
      if (g.chance(60)) e->props.set("x", g.value(40));
      p.elements.push_back(e);
    }
    std::string class_name = g.chance(50) ? "App" : "PreviewApp";
    std::string script;
    try {
      script = export_python(p, class_name);
    } catch (const std::runtime_error& err) {
      ++refused;
      std::string what = err.what();
      EXPECT_TRUE(what.find("\"font\"") != std::string::npos || what.find("\"command\"") != std::string::npos ||
                  (p.canvas_w < 1 || p.canvas_h < 1))
          << what;
      continue;
    }
    std::string exp = hex(class_name) + "\n" + hex(p.title) + "\n" + hex(p.version) + "\n" + hex(p.theme) + "\n";
    for (const auto& e : p.elements) {
      const JsonValue* t = e->props.find(property_of_kind(TEXT_VALUE).key);
      bool shown = widget_kind(e->type).text == KindText::Caption;
      if (!shown) exp += is_known(e->type) ? "-\n" : hex(e->type) + "\n";
      else if (t == nullptr) exp += "\n";  // hex of the empty text
      else if (t->is_string()) exp += hex(t->as_string()) + "\n";
      else exp += "-\n";
    }
    write_file(dir / (std::to_string(exported) + ".py"), script);
    write_file(dir / (std::to_string(exported) + ".exp"), exp);
    ++exported;
  }
  EXPECT_GT(exported, 200);
  RecordProperty("refused", refused);
  write_file(dir / "tables.json", checker_tables());
  PyRun r = run_python(read_file(FIXTURES / "py" / "check_script_ast.py"),
                       {dir.path().string(), std::to_string(exported), (FIXTURES / "empty_project.py").string(),
                        (dir / "tables.json").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
}

// ---- radio groups and Frames ---------------------------------------------------------

namespace {

// A feedback form: "Kind" and "Reply" radio questions, each in a Frame placed
// after its radio buttons, both inside an outer Frame; a radio button half
// out of the "Kind" Frame, one outside every Frame, and one in two Frames of
// the same size. A Label takes the window group's first name, a Button's
// command the "Reply" group's.
Project feedback_project() {
  Project p("Feedback", "dark");
  p.canvas_w = 520;
  p.canvas_h = 320;
  auto radio = [&](const char* id, const char* name, int x, int y) {
    p.elements.push_back(element(id, "Radiobutton", name, {{"text", name}}, {}, x, y, 100, 30));
  };
  radio("w0001", "bug", 30, 50);
  radio("w0002", "idea", 30, 90);
  radio("w0003", "yes", 270, 50);
  radio("w0004", "no", 270, 90);
  radio("w0005", "half", 170, 130);  // crosses the right side of "kind"
  radio("w0006", "loose", 10, 280);
  radio("w0007", "twin", 30, 210);
  p.elements.push_back(element("w0008", "Label", "choice", {{"text", "Kind"}}, {}, 30, 10));
  p.elements.push_back(element("w0009", "Button", "send", {{"text", "Send"}, {"command", "reply_choice"}}, {}, 390, 280));
  p.elements.push_back(element("w0010", "Frame", "kind", {}, {}, 20, 40, 200, 120));
  p.elements.push_back(element("w0011", "Frame", "reply", {}, {}, 260, 40, 200, 120));
  p.elements.push_back(element("w0012", "Frame", "outer", {}, {}, 10, 30, 480, 220));
  p.elements.push_back(element("w0013", "Frame", "twin_a", {}, {}, 20, 200, 140, 45));
  p.elements.push_back(element("w0014", "Frame", "twin_b", {}, {}, 20, 200, 140, 45));
  return p;
}

}  // namespace

// Each radio button joins the smallest Frame that holds it whole (the
// earlier of two of one size), or the window; each group is one StringVar of
// the window, made before the widgets, under a name nothing else holds.
// Frames are laid beneath the other widgets in element order.
TEST(Generator, RadioButtonsGroupByTheSmallestFrameThatHoldsThem) {
  const std::string text = export_python(feedback_project());
  for (const char* lines : {
           "        self.root_frame.place(x=0, y=0, relwidth=1, relheight=1)\n"
           "\n"
           "        self.kind_choice = tk.StringVar(self, value='')\n"
           "        self.reply_choice_ = tk.StringVar(self, value='')\n"
           "        self.outer_choice = tk.StringVar(self, value='')\n"
           "        self.choice_ = tk.StringVar(self, value='')\n"
           "        self.twin_a_choice = tk.StringVar(self, value='')\n"
           "\n"
           "        self.bug = ttk.Radiobutton(self.root_frame, text='bug', value='w0001', variable=self.kind_choice)\n",
           "value='w0002', variable=self.kind_choice)\n",
           "value='w0003', variable=self.reply_choice_)\n",
           "value='w0004', variable=self.reply_choice_)\n",
           "value='w0005', variable=self.outer_choice)\n",
           "value='w0006', variable=self.choice_)\n",
           "value='w0007', variable=self.twin_a_choice)\n",
           "        self.kind = tk.Frame(self.root_frame, bg=self._t['panel'], bd=1, relief='solid')\n"
           "        self.kind.lower()\n"
           "        self.kind.place(",
           "        self.reply.lift(self.kind)\n        self.reply.place(",
           "        self.outer.lift(self.reply)\n",
           "        self.twin_a.lift(self.outer)\n",
           "        self.twin_b.lift(self.twin_a)\n",
       })
    EXPECT_NE(text.find(lines), std::string::npos) << lines;
  EXPECT_EQ(compile_all({text}), "");

  // Frames that share a name are each lifted above the one before by its
  // own variable.
  Project p;
  p.elements.push_back(element("w0001", "Frame", "box"));
  p.elements.push_back(element("w0002", "Frame", "box"));
  p.elements.push_back(element("w0003", "Label", "panel"));
  p.elements.push_back(element("w0004", "Frame", "panel"));
  p.elements.push_back(element("w0005", "Label", "panel"));
  p.elements.push_back(element("w0006", "Frame", ""));
  const std::string shadowed = export_python(p);
  for (const char* line : {
           "        self.box.lower()\n",
           "        self.box_2.lift(self.box)\n",
           "        self.panel_2.lift(self.box_2)\n",
           "        self.frame_w0006.lift(self.panel_2)\n",
       })
    EXPECT_NE(shadowed.find(line), std::string::npos) << line;
  // Without radio buttons there is no group; without Frames nothing restacks.
  EXPECT_EQ(shadowed.find("StringVar"), std::string::npos);
  EXPECT_EQ(export_python(demo_project()).find(".lower()"), std::string::npos);
}

// The feedback form run by python3 and chosen as a user chooses: each group
// holds its own choice, its variable the chosen radio button's id ('' at
// first); the Frames, made after their radio buttons, lie beneath them, so
// the pointer meets each radio button and every widget is on view.
TEST(GeneratorPython, ExportedRadioGroupsHoldTheirOwnChoice) {
  if (!has_display()) GTEST_SKIP() << "no DISPLAY";
  TempDir dir;
  write_file(dir / "script.py", export_python(feedback_project()));
  PyRun r = run_python(std::string(BUILD_APP) +
      "groups = [app.kind_choice, app.reply_choice_, app.outer_choice, app.choice_, app.twin_a_choice]\n"
      "radios = [app.bug, app.idea, app.yes, app.no, app.half, app.loose, app.twin]\n"
      "def state():\n"
      "    assert not [w for w in radios if w.instate(['alternate'])]\n"
      "    chosen = ' '.join(str(w.cget('text')) for w in radios if w.instate(['selected'])) or '-'\n"
      "    return chosen + ' / ' + ','.join(g.get() or '-' for g in groups)\n"
      "def click(w):\n"
      "    # At the pointer's place: the widget the user would meet there.\n"
      "    x, y = w.winfo_rootx() + 8, w.winfo_rooty() + w.winfo_height() // 2\n"
      "    target = app.winfo_containing(x, y)\n"
      "    assert target is w, (str(w), str(target))\n"
      "    for event in ('<Enter>', '<ButtonPress-1>', '<ButtonRelease-1>', '<Leave>'):\n"
      "        target.event_generate(event, x=8, y=w.winfo_height() // 2)\n"
      "        app.update()\n"
      "out = [state()]\n"
      "for w in (app.bug, app.yes, app.idea, app.no, app.loose, app.half, app.twin, app.bug):\n"
      "    click(w)\n"
      "    out.append(state())\n"
      "kinds = [w.winfo_class() for w in app.root_frame.winfo_children()]\n"
      "app.destroy()\n"
      "print('\\n'.join(out))\n"
      "print(' '.join(kinds))\n",
      {(dir / "script.py").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "- / -,-,-,-,-\n"
            "bug / w0001,-,-,-,-\n"
            "bug yes / w0001,w0003,-,-,-\n"
            "idea yes / w0002,w0003,-,-,-\n"
            "idea no / w0002,w0004,-,-,-\n"
            "idea no loose / w0002,w0004,-,w0006,-\n"
            "idea no half loose / w0002,w0004,w0005,w0006,-\n"
            "idea no half loose twin / w0002,w0004,w0005,w0006,w0007\n"
            "bug no half loose twin / w0001,w0004,w0005,w0006,w0007\n"
            "Frame Frame Frame Frame Frame TRadiobutton TRadiobutton TRadiobutton TRadiobutton TRadiobutton "
            "TRadiobutton TRadiobutton TLabel TButton\n")
      << r.err;
}

// A Frame's creation is followed by the one line that lays it beneath: the
// first lowered, each later one lifted just above the one before.
TEST(GeneratorPython, AstCheckerHoldsFramesBeneath) {
  Project p("Frames", "dark");
  p.elements.push_back(element("w0001", "Frame", "a"));
  p.elements.push_back(element("w0002", "Label", "l"));
  p.elements.push_back(element("w0003", "Frame", "b"));
  const std::string base = export_python(p);
  auto variant = [&base](const std::string& from, const std::string& to) { return replaced(base, from, to); };
  expect_all_but_first_rejected(
      {
          base,
          variant("        self.a.lower()\n", ""),
          variant("        self.b.lift(self.a)\n", ""),
          variant("self.a.lower()", "self.a.lift()"),
          variant("self.b.lift(self.a)", "self.b.lower()"),
          variant("self.b.lift(self.a)", "self.b.lift(self.l)"),
          variant("self.b.lift(self.a)", "self.b.lift(self.root_frame.winfo_children()[1])"),
          variant("self.b.lift(self.a)", "self.b.lift(self.a, os.system('x'))"),
          variant("        self.a.lower()\n", "        self.a.lower()\n        self.a.lower()\n"),
          variant("        self.l.place(", "        self.l.lower()\n        self.l.place("),
      },
      hex("App") + "\n" + hex("Frames") + "\n" + hex("0.2.0-Basic") + "\n" + hex("dark") + "\n-\n\n-\n");
  // The other form names the Frame before by its place at the bottom.
  PyRun r = check_scripts({variant("self.b.lift(self.a)", "self.b.lift(self.root_frame.winfo_children()[0])")},
                          hex("App") + "\n" + hex("Frames") + "\n" + hex("0.2.0-Basic") + "\n" + hex("dark") +
                              "\n-\n\n-\n");
  EXPECT_EQ(r.out, "") << r.err;
}
