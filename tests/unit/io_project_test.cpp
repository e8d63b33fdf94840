#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <optional>

#include "core/project/field_rows.h"
#include "core/project/file_io.h"
#include "core/project/io_project.h"
#include "core/json/json.h"
#include "python_oracle.h"

using namespace quorvane;

namespace {

// A fresh folder under /tmp, removed with its content afterwards.
class TempDir {
 public:
  TempDir() {
    char t[] = "/tmp/qv-io-XXXXXX";
    path_ = mkdtemp(t);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }
  // Names in the folder other than `keep`.
  std::vector<std::string> others(const std::vector<std::string>& keep) const {
    std::vector<std::string> out;
    DIR* d = opendir(path_.c_str());
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != ".." && std::find(keep.begin(), keep.end(), n) == keep.end()) out.push_back(n);
    }
    closedir(d);
    return out;
  }

 private:
  std::string path_;
};

void put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string lines(std::initializer_list<const char*> ls) {
  std::string s;
  for (const char* l : ls) s += (s.empty() ? "" : "\n") + std::string(l);
  return s;
}

ElementPtr element(const char* id, const char* type) { return std::make_shared<GUIElement>(id, type); }

// The message of the failure of loading text, or nullopt when it loads.
std::optional<std::string> load_error(const std::string& text) {
  try {
    load_project_from_bytes(text);
    return std::nullopt;
  } catch (const std::runtime_error& e) {
    return std::string(e.what());
  }
}

Project load_text(const std::string& text) { return load_project_from_bytes(text); }

// An element object with the given members, in a project file.
std::string with_element(const std::string& members) { return "{\"elements\": [{\"id\": \"w1\", \"type\": \"Label\"" + members + "}]}"; }

const std::string EXAMPLE = lines({
    "{",
    "  \"title\": \"Quorvane Project\",",
    "  \"version\": \"0.2.0-Basic\",",
    "  \"author\": \"\",",
    "  \"description\": \"\",",
    "  \"priority\": \"Normal\",",
    "  \"theme\": \"dark\",",
    "  \"canvas_w\": 1200,",
    "  \"canvas_h\": 800,",
    "  \"elements\": [",
    "    {",
    "      \"id\": \"w0001\",",
    "      \"type\": \"Label\",",
    "      \"name\": \"\",",
    "      \"tags\": [],",
    "      \"x\": 50,",
    "      \"y\": 80,",
    "      \"w\": 120,",
    "      \"h\": 32,",
    "      \"props\": {",
    "        \"text\": \"Hello\"",
    "      },",
    "      \"parent_id\": null",
    "    }",
    "  ]",
    "}",
});

}  // namespace

TEST(ProjectFile, WritesTheDocumentedLayouts) {
  Project p;
  auto label = element("w0001", "Label");
  label->x = 50;
  label->y = 80;
  label->props.set("text", "Hello");
  p.elements.push_back(label);
  EXPECT_EQ(dump_project(p), EXAMPLE);
  EXPECT_EQ(dump_json(p.to_dict()), EXAMPLE);

  // One line per field between the braces; the empty element list on one.
  std::string empty = dump_project(Project());
  EXPECT_EQ(static_cast<size_t>(std::count(empty.begin(), empty.end(), '\n')), std::size(PROJECT_FIELD_SPECS) + 1);
  EXPECT_NE(empty.find("\n  \"elements\": []\n}"), std::string::npos);
  EXPECT_EQ(empty.back(), '}');

  Project b;
  auto button = element("w0001", "Button");
  button->props.set("text", "Save");
  button->props.set("command", "on_save");
  button->tags = {"ui", "main"};
  b.elements.push_back(button);
  std::string text = dump_project(b);
  std::vector<std::string> ls;
  for (size_t at = 0, nl; at <= text.size(); at = nl + 1) {
    nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    ls.push_back(text.substr(at, nl - at));
  }
  // The project's fields and the element's one line each, with the element
  // list's and the element's own brackets; the two properties take three
  // more lines, the two tags three more again.
  const size_t one_button = 2 + std::size(PROJECT_FIELD_SPECS) + 2 + std::size(ELEMENT_FIELD_SPECS) + 3 + 1;
  ASSERT_EQ(ls.size(), one_button + 3);
  const auto tags = std::find(ls.begin(), ls.end(), "      \"tags\": [");
  ASSERT_NE(tags, ls.end());
  EXPECT_EQ(std::vector<std::string>(tags + 1, tags + 4),
            (std::vector<std::string>{"        \"ui\",", "        \"main\"", "      ],"}));
  const auto props = std::find(ls.begin(), ls.end(), "      \"props\": {");
  ASSERT_NE(props, ls.end());
  ASSERT_LT(props + 3, ls.end());
  EXPECT_EQ(props[3], "      },");

  b.elements[0]->tags.clear();
  text = dump_project(b);
  EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n') + 1), one_button);
  EXPECT_NE(text.find("\n      \"props\": {\n        \"text\": \"Save\",\n        \"command\": \"on_save\"\n      },\n"),
            std::string::npos);
}

TEST(ProjectFile, EscapesTextAndReadsItBack) {
  Project p;
  p.title = "Caf\u00e9 \U0001F600";
  p.description = "two\nlines\t\"quoted\" back\\slash /\x7f";
  std::string text = dump_project(p);
  EXPECT_NE(text.find("\"title\": \"Caf\\u00e9 \\ud83d\\ude00\""), std::string::npos);
  EXPECT_NE(text.find("\"description\": \"two\\nlines\\t\\\"quoted\\\" back\\\\slash /\\u007f\""), std::string::npos);
  for (unsigned char c : text) EXPECT_LT(c, 0x80);
  Project back = load_text(text);
  EXPECT_EQ(back.title, p.title);
  EXPECT_EQ(back.description, p.description);
}

TEST(ProjectFile, MissingMembersTakeTheFileDefaults) {
  Project p = load_text("{}");
  EXPECT_EQ(p.title, "Quorvane Project");
  EXPECT_EQ(p.version, "0.1.0");
  EXPECT_EQ(p.author, "");
  EXPECT_EQ(p.priority, "Normal");
  EXPECT_EQ(p.theme, "dark");
  EXPECT_EQ(p.canvas_w, 1200);
  EXPECT_EQ(p.canvas_h, 800);
  EXPECT_TRUE(p.elements.empty());

  Project q = load_text(with_element(""));
  ASSERT_EQ(q.elements.size(), 1u);
  const GUIElement& e = *q.elements[0];
  EXPECT_EQ(e.name, "");
  EXPECT_TRUE(e.tags.empty());
  EXPECT_EQ(e.x, 20); EXPECT_EQ(e.y, 20); EXPECT_EQ(e.w, 120); EXPECT_EQ(e.h, 32);
  EXPECT_TRUE(e.props.empty());
  EXPECT_FALSE(e.parent_id);
}

TEST(ProjectFile, WholeNumberReading) {
  struct Case {
    std::string value;
    std::optional<int32_t> want;
  };
  const Case cases[] = {
      {"12", 12}, {"12.7", 12}, {"-0.5", 0}, {"-12.9", -12}, {"1e3", 1000}, {"true", 1}, {"false", 0},
      {"\"1400\"", 1400}, {"\"1_200\"", 1200}, {"\" 12 \"", 12}, {"\"+7\"", 7}, {"\"\\u0661\\u0662\"", 12},
      {"\"\\u00a012\\u3000\"", 12}, {"2147483647", INT32_MAX}, {"-2147483648", INT32_MIN},
      {"2147483647.9", INT32_MAX}, {"-2147483648.9", INT32_MIN},
      {"\"12.0\"", {}}, {"\"\"", {}}, {"\"1e3\"", {}}, {"\"0x10\"", {}}, {"\"1__2\"", {}}, {"\"abc\"", {}},
      {"null", {}}, {"[]", {}}, {"[1]", {}}, {"{}", {}}, {"NaN", {}}, {"Infinity", {}}, {"-Infinity", {}},
      {"2147483648", {}}, {"-2147483649", {}}, {"2147483648.0", {}}, {"1e300", {}},
      {"99999999999999999999999", {}}, {"\"2147483648\"", {}},
  };
  for (const Case& c : cases) {
    std::string file = with_element(", \"x\": " + c.value);
    auto err = load_error(file);
    if (c.want) {
      ASSERT_FALSE(err) << c.value << ": " << *err;
      EXPECT_EQ(load_text(file).elements[0]->x, *c.want) << c.value;
    } else {
      ASSERT_TRUE(err) << c.value << " was accepted";
      EXPECT_EQ(err->find("element 0 (id \"w1\"): \"x\": "), 0u) << *err;
    }
  }
  Project p = load_text("{\"canvas_w\": \"1400\", \"canvas_h\": 600.9}");
  EXPECT_EQ(p.canvas_w, 1400);
  EXPECT_EQ(p.canvas_h, 600);
  EXPECT_NE(dump_project(p).find("\"canvas_w\": 1400,"), std::string::npos);
}

TEST(ProjectFile, RefusedFilesSayWhatFailed) {
  const std::string elements3 =
      "{\"elements\": [{\"id\": \"w0001\", \"type\": \"Label\"}, {\"id\": \"w0002\", \"type\": \"Label\"},"
      " {\"id\": \"w0003\", \"type\": \"Label\"}, {\"id\": \"w0004\", \"type\": \"Label\", \"x\": \"abc\"}]}";
  struct Case {
    std::string text;
    std::string message;  // the whole message, or its start when it ends in "..."
  };
  const Case cases[] = {
      {elements3, "element 3 (id \"w0004\"): \"x\": not a whole number: \"abc\""},
      {"{\"elements\": [{\"id\": \"w0001\", \"type\": \"Label\"}, {\"id\": \"w0002\"}]}",
       "element 1 (id \"w0002\"): missing \"type\""},
      {"{\"elements\": [{\"type\": \"Label\"}]}", "element 0: missing \"id\""},
      {"{\"elements\": [{\"id\": 5, \"type\": \"Label\"}]}", "element 0: \"id\": not a string: 5"},
      {"{\"elements\": [{\"id\": \"a\", \"type\": null}]}", "element 0 (id \"a\"): \"type\": not a string: null"},
      {"{\"elements\": [[]]}", "element 0: not an object but an array"},
      {"{\"elements\": [\"w1\"]}", "element 0: not an object but \"w1\""},
      {"{\"elements\": null}", "\"elements\": not an array: null"},
      {"{\"elements\": 3}", "\"elements\": not an array: 3"},
      {"{\"elements\": true}", "\"elements\": not an array: true"},
      {"{\"elements\": \"w1\"}", "\"elements\": not an array: \"w1\""},
      {"{\"elements\": {}}", "\"elements\": not an array: an object"},
      {with_element(", \"tags\": null"), "element 0 (id \"w1\"): \"tags\": not an array: null"},
      {with_element(", \"tags\": \"a,b\""), "element 0 (id \"w1\"): \"tags\": not an array: \"a,b\""},
      {with_element(", \"tags\": {}"), "element 0 (id \"w1\"): \"tags\": not an array: an object"},
      {with_element(", \"tags\": [\"a\", 2]"), "element 0 (id \"w1\"): \"tags\": item 1 is not a string: 2"},
      {with_element(", \"props\": null"), "element 0 (id \"w1\"): \"props\": not an object: null"},
      {with_element(", \"props\": 1.5"), "element 0 (id \"w1\"): \"props\": not an object: 1.5"},
      {with_element(", \"props\": []"), "element 0 (id \"w1\"): \"props\": not an object: an array"},
      {with_element(", \"props\": \"text\""), "element 0 (id \"w1\"): \"props\": not an object: \"text\""},
      {with_element(", \"name\": 7"), "element 0 (id \"w1\"): \"name\": not a string: 7"},
      {with_element(", \"parent_id\": false"), "element 0 (id \"w1\"): \"parent_id\": not a string: false"},
      {"{\"title\": 5}", "\"title\": not a string: 5"},
      {"{\"version\": null}", "\"version\": not a string: null"},
      {"{\"theme\": [\"dark\"]}", "\"theme\": not a string: an array"},
      {"{\"canvas_h\": null}", "\"canvas_h\": not a whole number: null"},
      {"[]", "the top-level value is an array, not an object"},
      {"\"{}\"", "the top-level value is a string, not an object"},
      {"{\"elements\": [{\"id\": \"w1\", \"type\": \"A\"}, {\"id\": \"w2\", \"type\": \"B\"}, {\"id\": \"w1\", \"type\": \"C\"}]}",
       "duplicate element id \"w1\" (elements 0 and 2)"},
      {"\xef\xbb\xbf{}", "the file begins with a UTF-8 byte-order mark..."},
      {"{\"title\": \"caf\xe9\"}", "not valid UTF-8: byte 14 (line 1 column 15)"},
      {"{\"title\": \"\\ud800\"}", "Lone surrogate escape (text must be valid Unicode): line 1 column 12"},
      {"", "Expecting value: line 1 column 1"},
      {"{} {}", "Extra data: line 1 column 4"},
      {"{\n  \"title\": ,\n}", "Expecting value: line 2 column 12"},
      {"{\"elements\": [{\"id\": \"w1\", \"type\": \"A\"},]}", "Expecting value: line 1 column 41"},
      {"{\"elements\": [{\"id\": \"w1\", \"type\": \"A\", \"props\": {\"p\": " + std::string(2000, '[') + "}}]}",
       "Nesting deeper than 1000 levels..."},
  };
  for (const Case& c : cases) {
    auto err = load_error(c.text);
    ASSERT_TRUE(err) << c.text.substr(0, 200) << " was accepted";
    if (c.message.ends_with("...")) EXPECT_EQ(err->find(c.message.substr(0, c.message.size() - 3)), 0u) << *err;
    else EXPECT_EQ(*err, c.message) << c.text.substr(0, 200);
  }
  // The same bytes without the mark open.
  EXPECT_FALSE(load_error("{}"));
}

TEST(ProjectFile, ReadingAcceptsWhatTheWholeDocumentReadingAccepts) {
  // The loader converts while it reads; a later duplicate member still wins,
  // also over an earlier one that would fail, and a syntax error anywhere wins.
  Project p = load_text(
      "{\"elements\": [{\"id\": \"bad\"}], \"title\": 5, \"title\": \"T\","
      " \"elements\": [{\"id\": \"w1\", \"type\": \"A\", \"x\": null, \"x\": 3}]}");
  EXPECT_EQ(p.title, "T");
  ASSERT_EQ(p.elements.size(), 1u);
  EXPECT_EQ(p.elements[0]->x, 3);
  EXPECT_EQ(*load_error("{\"elements\": [{\"id\": \"bad\"}, 1 2]}"), "Expecting ',' delimiter: line 1 column 32");
  const std::string text = "{\"elements\": [{\"id\": \"w1\", \"type\": \"A\", \"tags\": [\"t\"], \"props\": {\"k\": [1, {}]}}],"
                           " \"elements\": [{\"id\": \"w2\", \"type\": \"B\", \"props\": {\"a\": 1, \"a\": 2}}]}";
  EXPECT_EQ(dump_project(load_text(text)), dump_project(Project::from_dict(parse_json(text))));
}

TEST(ProjectFile, UnknownMembersGoButEveryPropStaysInPlace) {
  Project p = load_text(
      "{\"zzz\": 1, \"title\": \"T\", \"elements\": [{\"extra\": [1], \"props\": {\"text\": \"a\", \"odd\": "
      "[1, {\"b\": null}], \"n\": 1.5e-07, \"big\": -123456789012345678901234567890, \"i\": 9223372036854775807,"
      " \"inf\": 1e400, \"t\": true}, \"id\": \"w1\", \"type\": \"Mystery\"}]}");
  std::string text = dump_project(p);
  EXPECT_EQ(text.find("zzz"), std::string::npos);
  EXPECT_EQ(text.find("extra"), std::string::npos);
  const std::string props =
      "      \"props\": {\n"
      "        \"text\": \"a\",\n"
      "        \"odd\": [\n"
      "          1,\n"
      "          {\n"
      "            \"b\": null\n"
      "          }\n"
      "        ],\n"
      "        \"n\": 1.5e-07,\n"
      "        \"big\": -123456789012345678901234567890,\n"
      "        \"i\": 9223372036854775807,\n"
      "        \"inf\": Infinity,\n"
      "        \"t\": true\n"
      "      },\n";
  EXPECT_NE(text.find(props), std::string::npos) << text;
  EXPECT_EQ(p.elements[0]->type, "Mystery");
}

TEST(ProjectFile, SaveOpenSaveIsByteIdentical) {
  Project p("Form \u00e9\U0001F600", "light");
  p.author = "A. Author";
  p.description = "line 1\nline 2";
  p.priority = "Critical";
  p.canvas_w = -1;
  p.canvas_h = INT32_MAX;
  auto a = element("w0001", "Button");
  a->tags = {"ui", "", "\u00e9"};
  a->props.set("text", "Save");
  a->props.set("command", "on_save");
  a->props.set("n", JsonValue(0.1));
  a->props.set("big", JsonValue::big_int("123456789012345678901234567890"));
  auto b = element("w0002", "Frame");
  b->parent_id = "w0001";
  b->x = INT32_MIN;
  p.elements = {a, b, element("w7", "Label")};

  TempDir dir;
  save_project(dir.file("p.json"), p);
  std::string first = read_file(dir.file("p.json"));
  EXPECT_EQ(first, dump_project(p));
  Project back = load_project(dir.file("p.json"));
  EXPECT_EQ(back.elements[1]->parent_id, "w0001");
  EXPECT_FALSE(back.elements[0]->parent_id);
  EXPECT_EQ(back.to_dict(), p.to_dict());
  save_project(dir.file("p.json"), back);
  EXPECT_EQ(read_file(dir.file("p.json")), first);

  // A file written by another tool reads to the same project.
  EXPECT_EQ(load_text(EXAMPLE).to_dict(), Project::from_dict(parse_json(EXAMPLE)).to_dict());
  EXPECT_EQ(dump_project(load_text(EXAMPLE)), EXAMPLE);
}

TEST(ProjectFile, LoadMessagesNameThePath) {
  TempDir dir;
  auto message = [](const std::string& path) {
    try {
      load_project(path);
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("loaded");
  };
  EXPECT_EQ(message(dir.file("none.json")), "cannot read \"" + dir.file("none.json") + "\": No such file or directory");
  EXPECT_EQ(message(dir.path()), "cannot read \"" + dir.path() + "\": Is a directory");
  put(dir.file("bad.json"), "{\n  \"title\": \"x\"\n  \"author\": \"y\"\n}");
  EXPECT_EQ(message(dir.file("bad.json")),
            "\"" + dir.file("bad.json") + "\": not a valid JSON text: Expecting ',' delimiter: line 3 column 3");
  put(dir.file("x.json"), with_element(", \"x\": \"abc\""));
  EXPECT_EQ(message(dir.file("x.json")), "\"" + dir.file("x.json") + "\": element 0 (id \"w1\"): \"x\": not a whole number: \"abc\"");
  if (geteuid() != 0) {
    put(dir.file("locked.json"), "{}");
    chmod(dir.file("locked.json").c_str(), 0);
    EXPECT_NE(message(dir.file("locked.json")).find("Permission denied"), std::string::npos);
  }
}

TEST(ProjectFile, FailedSaveLeavesTheOldFileAndNoTemporaryFile) {
  TempDir dir;
  Project p;
  const std::string target = dir.file("keep.json");
  put(target, "old content");
  auto save_error = [&](const std::string& path) {
    try {
      save_project(path, p);
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("saved");
  };
  EXPECT_EQ(save_error(dir.file("missing/p.json")),
            "cannot write \"" + dir.file("missing/p.json") + "\": No such file or directory");
  mkdir(dir.file("folder.json").c_str(), 0755);
  EXPECT_EQ(save_error(dir.file("folder.json")), "cannot write \"" + dir.file("folder.json") + "\": Is a directory");

  // A full disk, as the file-size limit makes writes fail part way.
  struct rlimit old_limit;
  getrlimit(RLIMIT_FSIZE, &old_limit);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  small.rlim_cur = 100;
  setrlimit(RLIMIT_FSIZE, &small);
  std::string full = save_error(target);
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(full, "cannot write \"" + target + "\": File too large");

  // Text that cannot be written fails the save part way, after the first pieces.
  for (int i = 0; i < 20000; ++i) p.elements.push_back(std::make_shared<GUIElement>("w" + std::to_string(i), "Label"));
  p.elements.back()->name = "bad \xff";
  EXPECT_EQ(save_error(target), "cannot write \"" + target + "\": text that is not valid UTF-8 cannot be written");
  p.elements.clear();

  if (geteuid() != 0) {
    mkdir(dir.file("ro").c_str(), 0555);
    EXPECT_NE(save_error(dir.file("ro/p.json")).find("Permission denied"), std::string::npos);
    put(dir.file("readonly.json"), "old");
    chmod(dir.file("readonly.json").c_str(), 0444);
    EXPECT_NE(save_error(dir.file("readonly.json")).find("Permission denied"), std::string::npos);
  }
  EXPECT_EQ(read_file(target), "old content");
  std::vector<std::string> left = dir.others({"keep.json", "folder.json", "ro", "readonly.json"});
  EXPECT_TRUE(left.empty()) << left[0];
}

TEST(ProjectFile, SaveWritesThroughLinksAndKeepsPermissions) {
  TempDir dir;
  Project p;
  const std::string text = dump_project(p);
  mkdir(dir.file("real").c_str(), 0755);
  put(dir.file("real/target.json"), "old");
  chmod(dir.file("real/target.json").c_str(), 0640);
  symlink("real/target.json", dir.file("link1").c_str());  // relative
  symlink(dir.file("link1").c_str(), dir.file("link2").c_str());  // a chain, absolute
  save_project(dir.file("link2"), p);
  struct stat st;
  ASSERT_EQ(lstat(dir.file("link2").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(lstat(dir.file("link1").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_file(dir.file("real/target.json")), text);
  ASSERT_EQ(stat(dir.file("real/target.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_TRUE(dir.others({"real", "link1", "link2"}).empty());

  // A dangling link makes its target, as opening it for writing would.
  symlink("made.json", dir.file("dangling").c_str());
  save_project(dir.file("dangling"), p);
  EXPECT_EQ(read_file(dir.file("made.json")), text);

  // New files get 0666 less the umask.
  mode_t old_mask = umask(027);
  save_project(dir.file("new.json"), p);
  umask(old_mask);
  ASSERT_EQ(stat(dir.file("new.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  chmod(dir.file("new.json").c_str(), 0604);
  save_project(dir.file("new.json"), p);
  ASSERT_EQ(stat(dir.file("new.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
}

// In a sticky folder that everyone may write to, Save follows only a link of
// the user's own or of the folder's owner, as the kernel's protected_symlinks
// rule does; another user's link there is refused and named, and what it
// points at stays. Elsewhere any link is followed. (Root makes the links of
// another user.)
TEST(ProjectFile, SaveFollowsAnotherUsersLinkOnlyWhereTheKernelWould) {
  if (geteuid() != 0) GTEST_SKIP() << "making another user's link needs root";
  const uid_t other = 54321;
  struct Case {
    const char* name;
    mode_t folder_mode;
    uid_t folder_owner, link_owner;
    bool followed;
  };
  const Case cases[] = {
      {"another user's link in a shared sticky folder", 01777, 0, other, false},
      {"one's own link there", 01777, 0, 0, true},
      {"the folder owner's link there", 01777, other, other, true},
      {"another user's link in a folder that is not sticky", 0777, 0, other, true},
      {"another user's link in a sticky folder only its owner writes", 01755, 0, other, true},
  };
  Project p;
  p.title = "saved";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string shared = dir.file("shared"), victim = dir.file("notes.txt"), link = shared + "/proj.json";
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chmod(shared.c_str(), c.folder_mode), 0);
    ASSERT_EQ(chown(shared.c_str(), c.folder_owner, 0), 0);
    put(victim, "the victim's notes");
    ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), c.link_owner, 0), 0);
    if (c.followed) {
      save_project(link, p);
      EXPECT_EQ(read_file(victim), dump_project(p));
      continue;
    }
    try {
      save_project(link, p);
      ADD_FAILURE() << "written";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "cannot write \"" + link + "\": \"" + link +
                                           "\" is a symbolic link of another user in a folder that everyone may write to");
    }
    EXPECT_EQ(read_file(victim), "the victim's notes");
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
}

// Open reads regular files only, and never waits: a named pipe without a
// writer, a device or a socket is refused at once with what it is.
TEST(ProjectFile, OpenRefusesWhatIsNotARegularFileWithoutWaiting) {
  TempDir dir;
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
  int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", dir.file("sock").c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::pair<std::string, std::string> cases[] = {
      {dir.file("pipe"), "a named pipe"},
      {"/dev/zero", "a character device"},
      {"/dev/urandom", "a character device"},
      {dir.file("sock"), "a socket"},
  };
  alarm(20);  // a read that waits or never ends fails the test instead of hanging it
  for (const auto& [path, kind] : cases) {
    try {
      load_project(path);
      ADD_FAILURE() << path << " loaded";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "cannot read \"" + path + "\": not a regular file (it is " + kind + ")");
    }
  }
  alarm(0);
  close(sock);
}

// Reading bytes of a file, as the kernel counts them for this process.
unsigned long long bytes_read_so_far() {
  std::ifstream io("/proc/self/io");
  std::string key;
  unsigned long long value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return 0;
}

// A file past the limit is refused; past the limit for files laid out in
// indented lines, before it is read.
TEST(ProjectFile, OpenRefusesAFileAboveTheLimit) {
  TempDir dir;
  const std::string big = dir.file("big.json");
  {
    std::ofstream(big) << "{}";
  }
  // Sparse: it takes no room on the disk. With the limit lowered to 1 MB,
  // as load_project reads with 1 GB: no indentation brings it within.
  ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>((1u << 20) + 1)), 0);
  try {
    read_laid_out_file(big, 1u << 20, LaidOutText{MAX_PROJECT_LAID_OUT_BYTES});
    ADD_FAILURE() << "read";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot read \"" + big + "\": the file is too large (2 MB); files of up to 1 MB can be opened");
  }
  const unsigned long long before = bytes_read_so_far();
  ASSERT_EQ(truncate(big.c_str(), 100ll << 30), 0);  // 100 GB
  EXPECT_THROW(load_project(big), std::runtime_error);
  EXPECT_LT(bytes_read_so_far() - before, 1u << 20);
}

// Property values that the program does not read are held as their compact
// text: many tiny values take about the bytes of their text, whatever their
// shape, and open. A document that is not an object is refused for what it
// is, after its syntax is checked. Bare elements laid out tightly, each
// keeping far more than its bytes, are still refused once they pass the limit.
TEST(ProjectFile, ManyTinyValuesTakeAboutTheirTextAndTightBareElementsAreRefused) {
  const std::vector<std::string> items = {"0", "[]", "{\"a\":[]}", "\"a\"", std::string(900, '[') + std::string(900, ']')};
  for (const std::string& item : items) {
    SCOPED_TRACE(item.substr(0, 12));
    auto file = [&](size_t count, bool whole) {
      std::string s = whole ? "[" : "{\"elements\": [{\"id\": \"w1\", \"type\": \"Label\", \"props\": {\"v\": [";
      for (size_t i = 0; i < count; ++i) {
        if (i) s += ',';
        s += item;
      }
      return s + (whole ? "]" : "]}}]}");
    };
    const size_t many = (3u << 20) / (item.size() + 1);  // a file of 3 MB
    const std::string text = file(many, false);
    Project p = load_text(text);
    EXPECT_LE(json_held_bytes(p.elements.at(0)->props), text.size() + 1024);
    EXPECT_TRUE(p.elements[0]->props.find("v")->compact_text());
    EXPECT_EQ(*load_error(file(many, true)), "the top-level value is an array, not an object");
  }
  const ProjectLimits no_floor{.memory_floor = 0};
  std::string s = "{\"elements\": [";
  for (size_t i = 0; i < 20000; ++i) s += (i ? ",{\"id\":\"" : "{\"id\":\"") + std::to_string(i) + "\",\"type\":\"B\"}";
  s += "]}";
  try {
    load_project_from_bytes(s, no_floor);
    ADD_FAILURE() << "opened";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "the file holds too many small values: opening it would need more than " +
                                         std::to_string(no_floor.memory(s.size()) >> 20) + " MB of memory");
  }
  EXPECT_EQ(load_text(s).elements.size(), 20000u);  // within the floor
}

// Once the values read so far are on pace to pass the limit, the reader
// looks ahead and refuses at once what must pass it: as many elements or new
// property names as the rest of the file holds would. What only looks that
// way, the same names again, still opens.
TEST(ProjectFile, LookingAheadRefusesOnlyWhatMustPassTheLimit) {
  const ProjectLimits no_floor{.memory_floor = 0};
  auto props = [](size_t names, size_t again) {
    std::string s = "{\"elements\": [{\"id\": \"w1\", \"type\": \"Label\", \"props\": {";
    for (size_t i = 0; i < names + again; ++i) s += (i ? ",\"k" : "\"k") + std::to_string(i % names) + "\":0";
    return s + "}}]}";
  };
  auto bare = [](size_t count, std::string_view after) {
    std::string s = "{\"elements\": [";
    for (size_t i = 0; i < count; ++i) s += (i ? ",{\"id\":\"" : "{\"id\":\"") + std::to_string(i) + "\",\"type\":\"B\"}";
    return s + std::string(after);
  };
  const std::string refused = "the file holds too many small values: opening it would need more than ";
  for (const std::string& text : {props(100000, 0), bare(20000, "]}")}) {
    SCOPED_TRACE(text.substr(0, 60));
    try {
      load_project_from_bytes(text, no_floor);
      ADD_FAILURE() << "opened";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), refused + std::to_string(no_floor.memory(text.size()) >> 20) + " MB of memory");
    }
  }
  // Each name three times: the first third alone is on pace to pass the
  // limit, the whole object is well within it.
  const std::string repeated = props(100000, 200000);
  EXPECT_EQ(load_project_from_bytes(repeated, no_floor).elements.at(0)->props.size(), 100000u);
  // Elements are counted only as far as the text is JSON: elements that fit,
  // then a syntax error before many more, is refused for its syntax, as the
  // reader finds it before the limit.
  const std::string broken = bare(3000, "") + ",," + bare(20000, "]}").substr(14);
  try {
    load_project_from_bytes(broken, no_floor);
    ADD_FAILURE() << "opened";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Expecting value", 0), 0u) << e.what();
  }
}

#if !defined(__SANITIZE_ADDRESS__)
// Running out of memory while reading a file is a plain message, not the
// name of an exception type (an address-space limit stands in for a small
// machine; the sanitizer's shadow memory needs more than that limit).
TEST(ProjectFile, OutOfMemoryWhileOpeningSaysSo) {
  TempDir dir;
  const std::string big = dir.file("big.json");
  {
    std::ofstream(big) << "{}";
  }
  ASSERT_EQ(truncate(big.c_str(), 100ll << 20), 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    // The limit counts from what the process maps now: heap that earlier
    // tests freed goes back first, or it would give the load room to spare.
    malloc_trim(0);
    rlimit limit{64ull << 20, 64ull << 20};
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    limit.rlim_cur = limit.rlim_max = pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) + (64ull << 20);
    setrlimit(RLIMIT_AS, &limit);
    std::string text;
    try {
      load_project(big);
      text = "loaded";
    } catch (const std::bad_alloc&) {
      text = out_of_memory_message("open", big);
    } catch (const std::exception& e) {
      text = std::string("other: ") + e.what();
    }
    if (write(fds[1], text.data(), text.size()) < 0) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  EXPECT_EQ(text, "not enough memory to open \"" + big + "\" (100 MB)");
}
#endif

// Every file that save writes opens again, whatever the values' shape and
// however the file it came from was laid out: each shape is opened, saved,
// and the saved text opened under limits without the memory floor and with
// a content cap no larger than the source's content, so that the shapes
// show at small sizes what they do at the real limits.
TEST(ProjectFile, EveryShapeThatSaveWritesOpensAgain) {
  auto nest = [](int depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); };
  auto repeated = [](const std::string& item, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += (i ? "," : "") + item;
    return s;
  };
  auto counted = [](const char* before, const char* after, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += (i ? "," : "") + std::string(before) + std::to_string(i) + after;
    return s;
  };
  Project typed;
  typed.elements.push_back(element("w0001", "Label"));
  edit_element(*typed.elements[0], "tags", repeated("a", 50000));  // pasted into the Tags field
  ASSERT_EQ(typed.elements[0]->tags.size(), 50000u);

  const std::string props_shapes = "{\"numbers\": [" + counted("", "", 20000) + "], \"empties\": [" +
                                   repeated("{},[]", 10000) + "], " + counted("\"k", "\": 0", 5000) + "}";
  const std::string python_source =
      "{\"title\": \"From Python\", \"elements\": [{\"id\": \"w1\", \"type\": \"Label\", \"props\": " + props_shapes +
      "}, " + counted("{\"id\": \"e", "\", \"type\": \"Button\", \"props\": {\"text\": \"t\", \"n\": [1, 2]}}", 2000) +
      "]}";
  const std::string python_indent4 = qvtest::from_hex(qvtest::run_python(R"PY(
import json, sys
for line in open(sys.argv[1]):
    text = bytes.fromhex(line.strip()).decode("utf-8")
    print(json.dumps(json.loads(text), indent=4).encode("ascii").hex())
)PY", {python_source}).at(0));

  // The shortest keys that many members can have, one value each: the writer's
  // layout for them is the tightest of all.
  std::string short_keys;
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (char a : letters) {
    short_keys += std::string(short_keys.empty() ? "\"" : ",\"") + a + "\":0";
    for (char b : letters) short_keys += std::string(",\"") + a + b + "\":0";
  }
  std::string escaped_text(20000, '\x7f');
  escaped_text += "\xc3\xa9\xf0\x9f\x98\x80";
  const struct {
    const char* name;
    std::string source;
  } shapes[] = {
      {"tags typed in the inspector", dump_project(typed)},
      {"empty tags", with_element(", \"tags\": [" + repeated("\"\"", 50000) + "]")},
      {"a file of json.dump(indent=4)", python_indent4},
      {"deep nesting in a property", with_element(", \"props\": {\"deep\": [" + repeated(nest(990), 3) + "]}")},
      {"repeated members", "{" + repeated("\"title\": \"T\"", 10000) +
                               ", \"elements\": [{\"id\": \"w1\", \"type\": \"L\", \"props\": {" +
                               repeated("\"p\": {\"a\": 1, \"a\": [2]}", 10000) + "}}]}"},
      {"many properties", with_element(", \"props\": {" + counted("\"", "\": 0", 30000) + "}")},
      {"one- and two-letter properties", with_element(", \"props\": {" + short_keys + "}")},
      {"many elements", "{\"elements\": [" + counted("{\"id\": \"", "\", \"type\": \"B\"}", 5000) + "]}"},
      {"text that the writer escapes", "{\"title\": \"" + escaped_text + "\", \"elements\": [{\"id\": \"w1\", \"type\": \"L\","
                                       " \"tags\": [\"" + escaped_text + "\"], \"props\": {\"v\": [\"" + escaped_text + "\"]}}]}"},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.name);
    const std::string saved = dump_project(load_text(shape.source));
    const ProjectLimits tight{.content_bytes = json_content_bytes(saved), .memory_floor = 0};
    Project again;
    ASSERT_NO_THROW(again = load_project_from_bytes(saved, tight));
    EXPECT_EQ(dump_project(again), saved);
    // What the writer adds to a file's values is only the members it always
    // writes; the layout and the escapes are not counted.
    EXPECT_LE(tight.content_bytes, json_content_bytes(shape.source) + 200 + 120 * again.elements.size());
  }
  // The nested arrays' layout and the escapes take far more than the content.
  for (const auto& shape : shapes) {
    const std::string_view name = shape.name;
    if (name != "deep nesting in a property" && name != "text that the writer escapes") continue;
    const std::string saved = dump_project(load_text(shape.source));
    EXPECT_GT(saved.size(), 4 * json_content_bytes(saved)) << name;
  }
}

// The content cap counts what a file holds, not its layout: a file past it
// only by its white space opens, one whose values pass it is refused.
TEST(ProjectFile, TheContentCapCountsValuesNotLayout) {
  const ProjectLimits cap{.content_bytes = 4096};
  const std::string padded = "{\"title\": " + std::string(100000, ' ') + "\"T\"" + std::string(100000, '\n') + "}";
  EXPECT_EQ(load_project_from_bytes(padded, cap).title, "T");
  const std::string full = "{\"title\": \"" + std::string(5000, 'x') + "\"}";
  try {
    load_project_from_bytes(full, cap);
    ADD_FAILURE() << "opened";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "the file holds too much: 0 MB besides its layout; files of up to 0 MB can be opened");
  }
}

namespace {

// A project of `elements` Labels, each with `props` one-digit properties
// of two-letter keys (the most a file's bytes can make the reader keep),
// and a text of `text` characters on the first.
Project small_values(size_t elements, size_t props, size_t text) {
  std::string s = "{\"elements\": [";
  for (size_t i = 0; i < elements; ++i) {
    s += std::string(i ? "," : "") + "{\"id\": \"w" + std::to_string(i) + "\", \"type\": \"Label\", \"props\": {";
    for (size_t k = 0; k < props; ++k) s += std::string(k ? "," : "") + "\"" + char('a' + k / 26 % 26) + char('a' + k % 26) + "\":" + std::to_string(k % 10);
    if (i == 0 && text) s += std::string(props ? "," : "") + "\"text\": \"" + std::string(text, 'x') + "\"";
    s += "}}";
  }
  return load_project_from_bytes(s + "]}");
}

// A list nested `depth` deep in a property of each of `elements` Labels.
Project deep_lists(size_t elements, size_t depth) {
  std::string s = "{\"elements\": [";
  for (size_t i = 0; i < elements; ++i)
    s += std::string(i ? "," : "") + "{\"id\": \"w" + std::to_string(i) + "\", \"type\": \"Label\", \"props\": {\"deep\": " +
         std::string(depth, '[') + std::string(depth, ']') + "}}";
  return load_project_from_bytes(s + "]}");
}

std::string reader_refusal(const std::string& text, const ProjectLimits& limits) {
  try {
    load_project_from_bytes(text, limits);
    return "";
  } catch (const std::runtime_error& e) {
    return e.what();
  }
}

}  // namespace

// The writer measures a project as the reader measures its file, and refuses
// by the same limits with the reader's own reason: in both layouts, for
// projects whose values take far more memory than their bytes (a compact
// file of one-digit properties keeps more than seven times its size) and for
// one whose text passes the content cap, at limits on either side of what
// each needs.
TEST(ProjectFile, WriterAndReaderRefuseByOneMeasure) {
  const struct {
    const char* name;
    Project project;
  } projects[] = {
      {"many one-digit properties", small_values(20, 400, 0)},
      {"a long text", small_values(1, 0, 300000)},
      {"bare elements", small_values(3000, 0, 0)},
      {"deep lists", deep_lists(20, 300)},
  };
  for (const auto& [name, project] : projects) {
    for (const bool compact : {false, true}) {
      SCOPED_TRACE(std::string(name) + (compact ? ", compact" : ", indented"));
      const std::string text = compact ? dump_project_compact(project) : dump_project(project);
      const ProjectFileMeasure m = measure_project_file(project, compact);
      EXPECT_EQ(m.file_bytes, text.size());
      EXPECT_EQ(m.content_bytes, json_content_bytes(text));
      for (const std::uint64_t memory : {m.held_bytes - 1, m.held_bytes, m.held_bytes + 4096}) {
        for (const std::uint64_t content : {m.content_bytes - 1, m.content_bytes}) {
          const ProjectLimits limits{.content_bytes = content, .memory_floor = 0, .memory_max = memory};
          const std::string reader = reader_refusal(text, limits);
          EXPECT_EQ(why_project_file_cannot_be_opened(m, limits), reader) << memory << " " << content;
          // Tight: what the values keep is all the reader asks for.
          EXPECT_EQ(reader.empty(), limits.memory(m.file_bytes) >= m.held_bytes && content >= m.content_bytes) << reader;
        }
      }
    }
  }
}

// Save refuses before it writes anything: the old file stays, no temporary
// file is left, and the message is the reader's reason.
TEST(ProjectFile, SaveRefusesWhatCouldNotBeOpenedAgainBeforeWriting) {
  TempDir dir;
  const std::string path = dir.file("p.json");
  put(path, "the old file");
  const Project p = small_values(20, 400, 0);
  const std::uint64_t held = measure_project_file(p, false).held_bytes;
  const ProjectLimits limits{.memory_floor = 0, .memory_max = held - 1};
  replacing_file_hooks::before_write = [](const std::string&) -> int {
    ADD_FAILURE() << "written";
    return 0;
  };
  try {
    save_project(path, p, limits);
    ADD_FAILURE() << "saved";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot write \"" + path + "\": it could not be opened again: the file holds too many "
                                     "small values: opening it would need more than " +
                                         std::to_string(limits.memory(dump_project(p).size()) >> 20) + " MB of memory");
  }
  replacing_file_hooks::before_write = nullptr;
  EXPECT_EQ(read_file(path), "the old file");
  EXPECT_TRUE(dir.others({"p.json"}).empty());
  save_project(path, p);  // within the usual limits
  EXPECT_EQ(load_project(path).elements.size(), 20u);
}

// A project nested deep is mostly indentation once saved (600 elements each
// holding a list nested 995 deep open from a compact file of 1.2 MB and are
// saved as 1.1 GB). A file past the limit is read without the blanks that
// begin its lines; at a small scale, with the limit lowered, the file read
// that way holds exactly what the writer counted besides its indentation
// and opens as the project saved.
TEST(ProjectFile, ADeepProjectThatOpensCanBeSaved) {
  TempDir dir;
  const Project p = deep_lists(30, 995);
  const std::string path = dir.file("deep.json");
  save_project(path, p);
  const ProjectFileMeasure m = measure_project_file(p, false);
  const LaidOutText laid_out{MAX_PROJECT_LAID_OUT_BYTES};
  const std::string held = read_laid_out_file(path, m.file_bytes / 8, laid_out);  // as if past the limit
  EXPECT_EQ(laid_out.file_bytes, m.file_bytes);
  EXPECT_EQ(held.size(), m.file_bytes - m.indentation_bytes);
  EXPECT_EQ(dump_project(load_project_from_bytes(held, {}, laid_out.file_bytes)), read_file(path));
  // Past the limit even without its indentation: refused.
  EXPECT_THROW(read_laid_out_file(path, held.size() - 1, laid_out), std::runtime_error);
}

// Whichever way the temporary file is made: an unnamed one where the file
// system has them, a hidden named one where not.
class Replacing : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { replacing_file_hooks::named_only = GetParam(); }
  void TearDown() override {
    replacing_file_hooks::named_only = false;
    replacing_file_hooks::before_commit = nullptr;
  }
};

INSTANTIATE_TEST_SUITE_P(TemporaryFiles, Replacing, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Named" : "Unnamed"; });

// A file that opens can be saved, however long its name (the temporary
// name adds to it).
TEST_P(Replacing, LongestNamesSave) {
  TempDir dir;
  Project p;
  p.title = "long";
  std::string accented;
  for (int i = 0; i < 126; ++i) accented += "\xC3\xA9";  // é: a cut must not split it
  for (const std::string& name : {std::string(250, 'n'), std::string(250, 'n') + ".json", accented + ".js"}) {
    ASSERT_LE(name.size(), 255u);
    save_project(dir.file(name), p);  // new
    save_project(dir.file(name), p);  // replaced
    EXPECT_EQ(load_project(dir.file(name)).title, "long") << name.size();
  }
  EXPECT_EQ(dir.others({std::string(250, 'n'), std::string(250, 'n') + ".json", accented + ".js"}).size(), 0u);
}

// A save killed between writing and renaming: the old content stays, and no
// temporary file stays behind (the named kind at the latest after the next
// save, which leaves alone the one a live writer holds).
TEST_P(Replacing, SaveKilledBeforeTheRenameLeavesNoTemporaryFile) {
  TempDir dir;
  if (!GetParam()) {
    int fd = open(dir.path().c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd < 0) GTEST_SKIP() << "no unnamed temporary files here";
    close(fd);
  }
  const std::string target = dir.file("p.json");
  put(target, "old content");
  Project p;
  p.title = "new";
  auto stopped_save = [&] {
    pid_t pid = fork();
    if (pid == 0) {
      replacing_file_hooks::before_commit = [] { raise(SIGSTOP); };
      save_project(target, p);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, WUNTRACED);
    EXPECT_TRUE(WIFSTOPPED(status));
    return pid;
  };
  auto kill_child = [](pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  };

  pid_t writer = stopped_save();
  std::vector<std::string> during = dir.others({"p.json"});
  EXPECT_EQ(during.size(), GetParam() ? 1u : 0u);
  // Another save meanwhile keeps the live writer's file.
  save_project(target, p);
  EXPECT_EQ(dir.others({"p.json"}), during);
  kill_child(writer);
  EXPECT_EQ(load_project(target).title, "new");

  put(target, "old content");
  kill_child(stopped_save());
  EXPECT_EQ(read_file(target), "old content");
  // The killed writer before this one: its file went when this one began.
  EXPECT_EQ(dir.others({"p.json"}).size(), GetParam() ? 1u : 0u);
  save_project(target, p);
  EXPECT_EQ(load_project(target).title, "new");
  std::vector<std::string> left = dir.others({"p.json"});
  EXPECT_TRUE(left.empty()) << left[0];
}
