// The recovery folder and its copies: only a folder of the user's own that
// nobody else may write is used, only regular files of the user's own in it
// are read, and copies come back newest first in a fixed order.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/project/file_io.h"
#include "core/project/io_project.h"
#include "core/recovery/recovery.h"
#include "core/recovery/recovery_keeper.h"

using namespace quorvane;
namespace fs = std::filesystem;

namespace {

constexpr uid_t ANOTHER_USER = 65534;

void put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

Project labels(size_t count, const std::string& title) {
  Project p(title, "dark");
  for (size_t i = 0; i < count; ++i) p.elements.push_back(std::make_shared<GUIElement>("k" + std::to_string(i), "Label"));
  return p;
}

// A scratch home whose state, runtime and shared temporary folders the
// recovery code uses, put back afterwards.
class RecoveryFolders : public ::testing::Test {
 public:
  void SetUp() override {
    char t[] = "/tmp/qv-rec-XXXXXX";
    ASSERT_NE(mkdtemp(t), nullptr);
    root = t;
    for (const char* v : {"HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
      const char* old = std::getenv(v);
      saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
    }
    setenv("HOME", root.c_str(), 1);
    setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    saved_temp_ = recovery_hooks::shared_temp;
    recovery_hooks::shared_temp = root + "/vartmp";
    mkdir((root + "/vartmp").c_str(), 01777);
    chmod((root + "/vartmp").c_str(), 01777);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
    recovery_hooks::shared_temp = saved_temp_;
    fs::remove_all(root);
  }

  std::string primary() const { return root + "/state/quorvane/recovery"; }
  std::string runtime() const { return root + "/run/quorvane/recovery"; }

  // A project copy, written as the program writes one, moved into folder
  // under the stem given.
  void plant_copy(const std::string& folder, const std::string& stem, const std::string& about_file) {
    fs::create_directories(folder);
    put(folder + "/" + stem + ".json", dump_project(labels(1, "Planted")));
    put(folder + "/" + stem + ".about", "quorvane recovery 1\ntime 1\nstamp -\nfile " + about_file);
  }

  std::string root;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  std::string saved_temp_;
};

}  // namespace

// A state folder that others may write to, that another user owns, or that
// is a link (whatever it leads to) is never used: the copy goes to the
// runtime folder, a planted copy there is not offered, and the listing says
// why once. The user's own folder is used; what is made there is private
// (folders 0700, files 0600).
TEST_F(RecoveryFolders, OnlyAFolderOfTheUsersOwnThatNoOneElseMayWriteIsUsed) {
  struct Case {
    const char* name;
    std::function<void(RecoveryFolders&)> make;  // prepares the primary folder
    bool used;
    const char* why;  // part of the notice when not used
  };
  auto made = [](mode_t mode, uid_t owner) {
    return [=](RecoveryFolders& t) {
      fs::create_directories(t.primary());
      ASSERT_EQ(chmod(t.primary().c_str(), mode), 0);
      ASSERT_EQ(chown(t.primary().c_str(), owner, 0), 0);
    };
  };
  auto linked_to = [](mode_t mode, uid_t owner) {
    return [=](RecoveryFolders& t) {
      const std::string target = t.root + "/elsewhere";
      fs::create_directories(target);
      ASSERT_EQ(chmod(target.c_str(), mode), 0);
      ASSERT_EQ(chown(target.c_str(), owner, 0), 0);
      fs::create_directories(t.root + "/state/quorvane");
      fs::create_directory_symlink(target, t.primary());
    };
  };
  const Case cases[] = {
      {"missing", [](RecoveryFolders&) {}, true, ""},
      {"own 0700", made(0700, getuid()), true, ""},
      {"own 0755", made(0755, getuid()), true, ""},
      {"group may write", made(0770, getuid()), false, "others may write to"},
      {"others may write", made(0707, getuid()), false, "others may write to"},
      {"sticky, others may write", made(01777, getuid()), false, "others may write to"},
      {"another user's", made(0700, ANOTHER_USER), false, "belongs to another user"},
      {"link to an own folder", linked_to(0700, getuid()), false, "is a link"},
      {"link to another user's", linked_to(0700, ANOTHER_USER), false, "is a link"},
      {"link to a folder others may write", linked_to(0777, getuid()), false, "is a link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(root + "/state");
    fs::remove_all(root + "/run");
    fs::remove_all(root + "/elsewhere");
    c.make(*this);
    if (!c.used) plant_copy(primary(), "1-1-planted", root + "/.profile");

    const std::string path = write_recovery_copy(labels(2, "Mine"), std::nullopt, std::nullopt);
    const std::string folder = c.used ? primary() : runtime();
    EXPECT_EQ(fs::path(path).parent_path().string(), folder);
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all,
              c.used && std::string(c.name) == "own 0755" ? fs::perms(0755) : fs::perms::owner_all);
    for (const auto& name : names_in(folder))
      EXPECT_EQ(fs::status(folder + "/" + name).permissions() & fs::perms::all, fs::perms(0600)) << name;

    std::vector<std::string> notices;
    const auto copies = list_recovery_copies(&notices);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].path, path);
    EXPECT_EQ(load_project(copies[0].path).title, "Mine");
    if (c.used) {
      EXPECT_TRUE(notices.empty()) << notices.front();
    } else {
      ASSERT_EQ(notices.size(), 1u);
      EXPECT_NE(notices[0].find(c.why), std::string::npos) << notices[0];
      EXPECT_NE(notices[0].find(primary()), std::string::npos) << notices[0];
    }
  }
}

// When no folder can be used, the failure names each one and why.
TEST_F(RecoveryFolders, NoUsableFolderIsAFailureThatNamesEach) {
  put(root + "/state", "a file where a folder should be");
  fs::create_directories(runtime());
  chmod(runtime().c_str(), 0777);
  const std::string shared = recovery_hooks::shared_temp + "/quorvane-" + std::to_string(geteuid());
  fs::create_directories(shared);
  chown(shared.c_str(), ANOTHER_USER, 0);
  try {
    write_recovery_copy(labels(1, "Lost"), std::nullopt, std::nullopt);
    ADD_FAILURE() << "written";
  } catch (const std::runtime_error& e) {
    const std::string m = e.what();
    EXPECT_NE(m.find("cannot make \"" + root + "/state/quorvane\""), std::string::npos) << m;
    EXPECT_NE(m.find("others may write to \"" + runtime() + "\""), std::string::npos) << m;
    EXPECT_NE(m.find("\"" + shared + "\" belongs to another user"), std::string::npos) << m;
  }
  EXPECT_TRUE(list_recovery_copies().empty());
}

// In the user's own folder, what is not a regular file of the user's own is
// passed over, each with a notice, and never read through: links at a
// copy's names, a copy of another user, a named pipe (which would block a
// read), and a companion that names its file by a relative path.
TEST_F(RecoveryFolders, PlantedFilesAreNeitherFollowedNorOffered) {
  const std::string f = primary();
  fs::create_directories(f);
  chmod(f.c_str(), 0700);
  const std::string profile = root + "/.profile";
  put(profile, "echo hello\n");
  plant_copy(root, "source", profile);

  plant_copy(f, "1-1-goodgoodgood", root + "/login.json");
  fs::create_symlink(root + "/source.json", f + "/1-2-linkedcopyxx.json");
  plant_copy(f, "1-3-linkedaboutx", profile);
  fs::remove(f + "/1-3-linkedaboutx.about");
  fs::create_symlink(root + "/source.about", f + "/1-3-linkedaboutx.about");
  plant_copy(f, "1-4-foreignxxxxx", profile);
  chown((f + "/1-4-foreignxxxxx.json").c_str(), ANOTHER_USER, 0);
  plant_copy(f, "1-5-foreignabout", profile);
  chown((f + "/1-5-foreignabout.about").c_str(), ANOTHER_USER, 0);
  ASSERT_EQ(mkfifo((f + "/1-6-pipexxxxxxxx.json").c_str(), 0600), 0);
  plant_copy(f, "1-7-relativexxxx", ".profile");
  plant_copy(f, "1-8-noaboutxxxxx", profile);
  fs::remove(f + "/1-8-noaboutxxxxx.about");
  // Not of a copy's form: never looked at.
  plant_copy(f, "settings", profile);
  plant_copy(f, "1-9-short", profile);

  std::vector<std::string> notices;
  const auto copies = list_recovery_copies(&notices);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].path, f + "/1-1-goodgoodgood.json");
  EXPECT_EQ(copies[0].original, root + "/login.json");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"1-2-linkedcopyxx.json", "not a regular file of the user's own"},
      {"1-3-linkedaboutx.about", "not a regular file of the user's own"},
      {"1-4-foreignxxxxx.json", "not a regular file of the user's own"},
      {"1-5-foreignabout.about", "not a regular file of the user's own"},
      {"1-6-pipexxxxxxxx.json", "not a regular file of the user's own"},
      {"1-7-relativexxxx.about", "it names its file by a relative path"},
      {"1-8-noaboutxxxxx.json", "its companion file is missing"},
  };
  std::sort(notices.begin(), notices.end());
  ASSERT_EQ(notices.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(notices[i], "\"" + f + "/" + expected[i].first + "\" is passed over: " + expected[i].second);
  }
  EXPECT_EQ(slurp(profile), "echo hello\n");
}

// The private writer refuses a link and a file of another user, leaving
// both and what the link leads to as they are, and makes new files 0600
// whatever the umask.
TEST_F(RecoveryFolders, ThePrivateWriterNeverWritesThroughALink) {
  const std::string target = root + "/target", link = root + "/link", foreign = root + "/foreign";
  put(target, "theirs");
  fs::create_symlink(target, link);
  EXPECT_THROW(write_file_replace(link, "mine", ReplaceMode::Private), std::runtime_error);
  EXPECT_EQ(slurp(target), "theirs");
  EXPECT_TRUE(fs::is_symlink(link));

  put(foreign, "theirs");
  chown(foreign.c_str(), ANOTHER_USER, 0);
  EXPECT_THROW(write_file_replace(foreign, "mine", ReplaceMode::Private), std::runtime_error);
  EXPECT_EQ(slurp(foreign), "theirs");

  const mode_t old = umask(0);
  write_file_replace(root + "/new", "mine", ReplaceMode::Private);
  umask(old);
  EXPECT_EQ(fs::status(root + "/new").permissions() & fs::perms::all, fs::perms(0600));
}

// A copy's name cannot be guessed, and copies written within one clock tick
// come back newest first, the same order every time.
TEST_F(RecoveryFolders, CopiesHaveUnguessableNamesAndAFixedOrder) {
  std::vector<std::string> written;
  for (int i = 0; i < 6; ++i) written.push_back(write_recovery_copy(labels(1, std::to_string(i)), std::nullopt, std::nullopt));
  for (const auto& p : written)
    EXPECT_TRUE(std::regex_match(fs::path(p).filename().string(),
                                 std::regex("[0-9]+-" + std::to_string(getpid()) + "-[A-Za-z0-9]{12}\\.json")))
        << p;
  for (int round = 0; round < 5; ++round) {
    const auto copies = list_recovery_copies();
    ASSERT_EQ(copies.size(), written.size());
    for (size_t i = 0; i < copies.size(); ++i) EXPECT_EQ(copies[i].path, written[written.size() - 1 - i]);
  }
}

// The keeper says once when keeping moves to a fallback folder, fails, and
// works again; a move leaves no copy in the folder left; the copy is held
// locked while the keeper lives.
TEST_F(RecoveryFolders, TheKeeperSaysOnceWhereItKeepsTheCopy) {
  RecoveryKeeper keeper;
  const RecoveryKeeper::Snapshot snapshot{RecoveryKeeper::snapshot_of(labels(3, "Kept")), std::nullopt, std::nullopt};
  auto block = [&](const std::string& folder) {
    fs::remove_all(folder);
    put(folder, "a file where a folder should be");
  };
  auto unblock = [&](const std::string& folder) { fs::remove(folder); };
  struct Step {
    std::function<void()> before;
    std::string notice;      // "" nothing said
    std::string copy_in;     // "" no copy anywhere
  };
  const std::string shared = recovery_hooks::shared_temp + "/quorvane-" + std::to_string(geteuid());
  const Step steps[] = {
      {[] {}, "", primary()},
      {[] {}, "", primary()},
      {[&] { block(root + "/state"); },
       "Unsaved work is kept in " + runtime() + " (cannot make \"" + root + "/state/quorvane\": Not a directory)", runtime()},
      {[&] { unblock(root + "/state"); }, "Unsaved work is kept again in " + primary(), primary()},
      {[&] {
         block(root + "/state");
         block(root + "/run");
         block(shared);
       },
       "Unsaved work cannot be kept: cannot make \"" + root + "/state/quorvane\": Not a directory; cannot make \"" + root +
           "/run/quorvane\": Not a directory; cannot make \"" + shared + "\": not a folder",
       ""},
      {[] {}, "", ""},
      {[&] { unblock(root + "/run"); }, "Unsaved work is kept again, in " + runtime(), runtime()},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(i);
    steps[i].before();
    const auto written = keeper.write_now(snapshot);
    EXPECT_EQ(written.has_value(), !steps[i].copy_in.empty());
    EXPECT_EQ(keeper.take_notice(), steps[i].notice);
    for (const std::string& folder : {primary(), runtime()}) {
      const auto names = names_in(folder);
      if (folder != steps[i].copy_in) {
        EXPECT_TRUE(names.empty()) << folder;
        continue;
      }
      ASSERT_EQ(names.size(), 3u) << folder;
      EXPECT_EQ(*written, folder + "/" + names[1]);
      EXPECT_EQ(load_project(*written).elements.size(), 3u);
      const int fd = open((folder + "/" + names[2]).c_str(), O_RDONLY);
      EXPECT_NE(flock(fd, LOCK_EX | LOCK_NB), 0);  // held by the keeper
      close(fd);
      EXPECT_TRUE(list_recovery_copies().empty());  // a live program's copy is not offered
    }
  }
}

// A snapshot still waiting or being written when the copy is removed never
// brings it back.
TEST_F(RecoveryFolders, ARemovedCopyNeverComesBack) {
  RecoveryKeeper keeper;
  for (int round = 0; round < 30; ++round) {
    keeper.write_later({RecoveryKeeper::snapshot_of(labels(200, "Kept")), std::nullopt, std::nullopt});
    if (round % 3 == 1) std::this_thread::sleep_for(std::chrono::microseconds(300 * round));
    keeper.remove();
    keeper.wait_idle();
    ASSERT_TRUE(names_in(primary()).empty()) << round;
  }
  keeper.write_later({RecoveryKeeper::snapshot_of(labels(2, "Last")), std::nullopt, std::nullopt});
  keeper.wait_idle();
  EXPECT_EQ(names_in(primary()).size(), 3u);
}

// A copy that could not be opened again (its values need more memory than
// the reader allows) is not written: the copy of a moment ago stays, the
// reason, the reader's own, is said once, and the next copy that can be
// opened is kept again.
TEST_F(RecoveryFolders, ACopyThatCouldNotBeOpenedAgainIsNotWritten) {
  RecoveryKeeper keeper;
  auto snapshot = [](const Project& p) {
    return RecoveryKeeper::Snapshot{RecoveryKeeper::snapshot_of(p), std::nullopt, std::nullopt};
  };
  ASSERT_TRUE(keeper.write_now(snapshot(labels(2, "Small"))));
  keeper.take_notice();
  const Project big = labels(400, "Big");
  const ProjectFileMeasure m = measure_project_file(big, true);
  recovery_hooks::copy_limits = ProjectLimits{.memory_floor = 0, .memory_max = m.held_bytes - 1};
  const std::string reason = "the copy could not be opened again: " +
                             why_project_file_cannot_be_opened(m, *recovery_hooks::copy_limits);
  EXPECT_FALSE(keeper.write_now(snapshot(big)));
  EXPECT_EQ(keeper.failure(), reason);
  EXPECT_EQ(keeper.take_notice(), "Unsaved work cannot be kept: " + reason);
  EXPECT_THROW(write_recovery_copy(big, std::nullopt, std::nullopt), std::runtime_error);
  const auto names = names_in(primary());
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(load_project(primary() + "/" + names[1]).elements.size(), 2u);
  recovery_hooks::copy_limits.reset();
  ASSERT_TRUE(keeper.write_now(snapshot(big)));
  EXPECT_EQ(keeper.take_notice(), "Unsaved work is kept again, in " + primary());
}

namespace {

// Every file below folder, by path relative to it, with its bytes (links as
// "-> target").
std::vector<std::pair<std::string, std::string>> contents_of(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string rel = fs::relative(e.path(), folder).string();
    out.emplace_back(rel, e.is_symlink() ? "-> " + fs::read_symlink(e.path()).string() : slurp(e.path().string()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Fails the private writer's writes whose path begins with one of the
// prefixes, as a full disk would, for as long as it lives.
struct FullDisk {
  std::vector<std::string> full;
  std::function<void(const std::string&)> on_write;  // every write, before it
  FullDisk() {
    replacing_file_hooks::before_write = [this](const std::string& path) {
      if (on_write) on_write(path);
      for (const auto& prefix : full)
        if (path.rfind(prefix + "/", 0) == 0) return ENOSPC;
      return 0;
    };
  }
  ~FullDisk() { replacing_file_hooks::before_write = nullptr; }
};

}  // namespace

// Another user makes the shared fallback a link to the user's own folder of
// projects: nothing there is offered, read as a copy, written or removed,
// whether it looks like a copy or not, and the listing says once why the
// folder is passed over.
TEST_F(RecoveryFolders, ALinkAtTheSharedFolderIsNeverFollowed) {
  const std::string projects = root + "/projects";
  fs::create_directories(projects);
  chmod(projects.c_str(), 0700);
  put(projects + "/settings.json", "{\"theme\": \"dark\"}");
  put(projects + "/myproject.json", dump_project(labels(2, "Mine")));
  put(projects + "/1-1-AAAAAAAAAAAA.json", dump_project(labels(1, "Looks like a copy")));
  plant_copy(projects, "2-2-BBBBBBBBBBBB", root + "/login.json");
  const std::string shared = recovery_hooks::shared_temp + "/quorvane-" + std::to_string(geteuid());
  fs::create_directory_symlink(projects, shared);
  // Only the fallback is left to write to.
  put(root + "/state", "a file where a folder should be");
  put(root + "/run", "a file where a folder should be");
  const auto before = contents_of(projects);

  std::vector<std::string> notices;
  EXPECT_TRUE(list_recovery_copies(&notices).empty());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0], "\"" + shared + "\" is not used: \"" + shared + "\" is a link");
  try {
    write_recovery_copy(labels(1, "Lost"), std::nullopt, std::nullopt);
    ADD_FAILURE() << "written";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("\"" + shared + "\" is a link"), std::string::npos) << e.what();
  }
  {
    RecoveryKeeper keeper;
    EXPECT_FALSE(keeper.write_now({RecoveryKeeper::snapshot_of(labels(1, "Lost")), std::nullopt, std::nullopt}));
    keeper.remove();
  }
  EXPECT_EQ(contents_of(projects), before);
  EXPECT_TRUE(fs::is_symlink(shared));
}

// In the user's own folder, a removal takes only a copy: a name of the
// program's form whose companion is a regular file of the user's own.
TEST_F(RecoveryFolders, OnlyCopiesAreEverRemoved) {
  const std::string f = primary();
  fs::create_directories(f);
  chmod(f.c_str(), 0700);
  plant_copy(root, "source", root + "/login.json");
  plant_copy(f, "1-1-realcopyxxxx", root + "/login.json");
  plant_copy(f, "notacopy", root + "/login.json");
  plant_copy(f, "1-2-noaboutxxxxx", root + "/login.json");
  fs::remove(f + "/1-2-noaboutxxxxx.about");
  plant_copy(f, "1-3-linkedaboutx", root + "/login.json");
  fs::remove(f + "/1-3-linkedaboutx.about");
  fs::create_symlink(root + "/source.about", f + "/1-3-linkedaboutx.about");
  plant_copy(f, "1-4-foreignabout", root + "/login.json");
  chown((f + "/1-4-foreignabout.about").c_str(), ANOTHER_USER, 0);
  const auto folder = RecoveryFolder::open(f, false);
  ASSERT_TRUE(folder);
  struct Case {
    const char* stem;
    bool removed;
  };
  for (const Case& c : {Case{"notacopy", false}, Case{"1-2-noaboutxxxxx", false}, Case{"1-3-linkedaboutx", false},
                        Case{"1-4-foreignabout", false}, Case{"1-1-realcopyxxxx", true}}) {
    SCOPED_TRACE(c.stem);
    const auto before = names_in(f);
    RecoveryCopy copy;
    copy.folder = folder;
    copy.stem = c.stem;
    copy.path = f + "/" + c.stem + ".json";
    EXPECT_EQ(remove_recovery_copy(copy), c.removed);
    auto expected = before;
    if (c.removed)
      std::erase_if(expected, [&](const std::string& n) { return n.rfind(std::string(c.stem) + ".", 0) == 0; });
    EXPECT_EQ(names_in(f), expected);
  }
  EXPECT_TRUE(fs::exists(root + "/source.about"));
}

// A copy already kept goes only once its successor is on disk: a full disk
// leaves it as it was; a move to the runtime folder removes it only after
// the new copy there is written; when every folder is full, the last copy
// written stays, whole and readable.
TEST_F(RecoveryFolders, AKeptCopyGoesOnlyOnceItsSuccessorIsOnDisk) {
  const std::string shared = recovery_hooks::shared_temp + "/quorvane-" + std::to_string(geteuid());
  RecoveryKeeper keeper;
  auto snapshot = [](size_t n, const std::string& title) {
    return RecoveryKeeper::Snapshot{RecoveryKeeper::snapshot_of(labels(n, title)), std::nullopt, std::nullopt};
  };
  // The title of the one copy in folder ("" when there is none).
  auto kept_in = [&](const std::string& folder) -> std::string {
    std::vector<std::string> titles;
    for (const auto& name : names_in(folder))
      if (name.ends_with(".json")) titles.push_back(load_project(folder + "/" + name).title);
    EXPECT_LE(titles.size(), 1u) << folder;
    return titles.empty() ? "" : titles[0];
  };
  ASSERT_TRUE(keeper.write_now(snapshot(1, "First")));
  ASSERT_EQ(kept_in(primary()), "First");

  FullDisk disk;
  disk.full = {primary(), runtime(), shared};
  EXPECT_FALSE(keeper.write_now(snapshot(2, "Second")));
  EXPECT_EQ(kept_in(primary()), "First");
  EXPECT_EQ(names_in(primary()).size(), 3u);  // no temporary or new file left
  EXPECT_EQ(keeper.take_notice().rfind("Unsaved work cannot be kept: cannot write \"" + primary() + "/", 0), 0u);

  // The runtime folder has room: the copy moves there, and the one in the
  // state folder is whole until then.
  disk.full = {primary(), shared};
  std::vector<std::string> while_moving;
  disk.on_write = [&](const std::string& path) {
    if (path.rfind(runtime() + "/", 0) == 0) while_moving.push_back(kept_in(primary()));
  };
  ASSERT_TRUE(keeper.write_now(snapshot(3, "Third")));
  EXPECT_EQ(while_moving, (std::vector<std::string>{"First", "First"}));
  disk.on_write = nullptr;
  EXPECT_EQ(names_in(primary()), std::vector<std::string>{});
  EXPECT_EQ(keeper.take_notice(), "Unsaved work is kept again, in " + runtime());

  disk.full = {primary(), runtime(), shared};
  EXPECT_FALSE(keeper.write_now(snapshot(4, "Fourth")));
  EXPECT_EQ(names_in(runtime()).size(), 3u);
  EXPECT_EQ(kept_in(runtime()), "Third");
  EXPECT_EQ(kept_in(primary()), "");
}

// A copy is written without layout: a value nested as deeply as a project
// file allows stays about the size of the file it came from (laid out, it
// would take two spaces per level on each of its lines), and reads back as
// it was. Save keeps the layout.
TEST_F(RecoveryFolders, ADeeplyNestedValueKeepsACopyOfItsOwnSize) {
  constexpr int LEVELS = 990;
  std::string items;
  for (int i = 0; i < 3000; ++i) items += i ? ",1" : "1";
  const std::string file = R"({"title": "Deep", "elements": [{"id": "w0001", "type": "Label", "props": {"deep": )" +
                           std::string(LEVELS, '[') + items + std::string(LEVELS, ']') + "}}]}";
  const Project p = load_project_from_bytes(file);
  const std::string path = write_recovery_copy(p, std::nullopt, std::nullopt);
  EXPECT_LT(fs::file_size(path), file.size() + 512);
  const auto copies = list_recovery_copies();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(dump_project_compact(load_recovery_copy(copies[0])), dump_project_compact(p));
  EXPECT_GT(dump_project(p).size(), 3000u * 2 * LEVELS);  // the saved layout, two spaces a level
}
