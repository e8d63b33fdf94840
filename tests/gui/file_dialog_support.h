// Helpers for tests of the commands that talk to files through the dialog
// stand-ins: a scratch folder, menu invocation by label, and exact checks of
// the recorded chooser and message-box calls.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gui_fixture.h"

namespace quorvane::testing {

using Call = std::vector<std::string>;
using FileTypeList = std::vector<std::pair<std::string, std::string>>;

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spit(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class FileDialogTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    if (IsSkipped()) return;
    std::string tmpl = (std::filesystem::temp_directory_path() / "qv-files-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override {
    GuiTest::TearDown();
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }

  std::string at(const std::string& name) const { return dir + "/" + name; }
  // A path whose folder does not exist.
  std::string unwritable(const std::string& name) const { return dir + "/missing/" + name; }

  // Chooses the entry with this label from a menu of the menu bar.
  void invoke(const std::string& menu, const std::string& label) {
    std::string m = app->menubar + "." + menu;
    int last = std::stoi(tcl({m, "index", "end"}));
    for (int i = 0; i <= last; ++i) {
      if (tcl({m, "type", i}) != "separator" && tcl({m, "entrycget", i, "-label"}) == label) {
        tcl({m, "invoke", i});
        update();
        return;
      }
    }
    ADD_FAILURE() << "no menu entry " << label;
  }

  // The recorded dialog calls since the last take, which are then forgotten.
  std::vector<Call> take_calls() {
    auto calls = dialog_calls();
    tcl({"set", "::dialog_calls", ""});
    return calls;
  }
  static std::vector<std::string> commands(const std::vector<Call>& calls) {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.empty() ? "" : c[0]);
    return out;
  }

  // All options of a call as a map; a repeated option fails the test.
  static std::map<std::string, std::string> options(const Call& call) {
    std::map<std::string, std::string> out;
    EXPECT_EQ(call.size() % 2, 1u) << "odd option list";
    for (size_t i = 1; i + 1 < call.size(); i += 2)
      EXPECT_TRUE(out.emplace(call[i], call[i + 1]).second) << "repeated option " << call[i];
    return out;
  }

  FileTypeList file_types(const std::string& value) {
    FileTypeList out;
    for (auto& item : tk::Obj(value).elements(ip().raw())) {
      auto words = item.elements(ip().raw());
      EXPECT_EQ(words.size(), 2u) << value;
      if (words.size() == 2) out.emplace_back(words[0].str(), words[1].str());
    }
    return out;
  }

  // A file chooser over the main window with exactly these options
  // (defaultextension "" means the option must be absent).
  void expect_chooser(const Call& call, const std::string& command, const std::string& title,
                      const std::string& defaultextension, const FileTypeList& types) {
    ASSERT_FALSE(call.empty());
    EXPECT_EQ(call[0], command);
    auto opts = options(call);
    std::map<std::string, std::string> want{{"-parent", "."}, {"-title", title}};
    if (!defaultextension.empty()) want["-defaultextension"] = defaultextension;
    auto types_it = opts.find("-filetypes");
    ASSERT_NE(types_it, opts.end());
    EXPECT_EQ(file_types(types_it->second), types);
    opts.erase(types_it);
    EXPECT_EQ(opts, want);
  }

  // A message box over the main window with exactly these options.
  void expect_box(const Call& call, const std::string& type, const std::string& icon, const std::string& title,
                  const std::string& message) {
    ASSERT_FALSE(call.empty());
    EXPECT_EQ(call[0], "tk_messageBox");
    std::map<std::string, std::string> want{
        {"-parent", "."}, {"-type", type}, {"-icon", icon}, {"-title", title}, {"-message", message}};
    EXPECT_EQ(options(call), want);
  }

  std::string dir;
};

}  // namespace quorvane::testing
