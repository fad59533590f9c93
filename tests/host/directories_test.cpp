#include "target_dir/directories.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/wide_buffer.h"
#include "payload/unpack.h"
#include "fake/fake.h"
#include "support/failure_text.h"
#include "support/process_state.h"
#include "support/test_product.h"

namespace {

const std::u16string local = u"C:\\Users\\u\\AppData\\Local";
const std::u16string brindlemoor = local + u"\\Brindlemoor";
const std::u16string quillfeather = brindlemoor + u"\\Quillfeather";
const std::u16string version_dir = quillfeather + u"\\1.20";

class DirectoryCreation : public ::testing::Test {
 protected:
  void SetUp() override {
    start_as_new_process();
  }
  void TearDown() override { forget_made_directories(); }

  static void forget_made_directories() {
    for (int32_t i = 0; i < made().count; ++i) std::free(made().entries[i]);
    made().count = 0;
  }

  static MadeDirectories& made() { return test_run().work.made_directories; }

  // The directories above `path` where that cannot fail.
  static void make_parents(const char16_t* path) {
    EXPECT_EQ(failure_text(make_parent_directories(made(), path)), "none");
  }

  static std::vector<std::u16string> listed() {
    std::vector<std::u16string> entries;
    for (int32_t i = 0; i < made().count; ++i) {
      entries.push_back(made().entries[i]);
    }
    return entries;
  }

  // The directories that the machine holds below Local, sorted: the tree that a walk left.
  static std::vector<std::u16string> tree_below_local() {
    std::vector<std::u16string> directories;
    for (const auto& [key, file] : fake::machine().files) {
      if (file.directory && file.path.rfind(local + u"\\", 0) == 0) {
        directories.push_back(file.path);
      }
    }
    std::sort(directories.begin(), directories.end());
    return directories;
  }

  // The directories passed to the system, in order (the log omits an empty argument).
  static std::vector<std::string> asked() {
    const std::string call_name = "create_directory";
    std::vector<std::string> paths;
    for (const std::string& call : fake::calls_starting_with(call_name)) {
      paths.push_back(call.size() == call_name.size() ? "" : call.substr(call_name.size() + 1));
    }
    return paths;
  }
};

std::string u8(const std::u16string& text) { return fake::utf8(text); }

TEST_F(DirectoryCreation, FirstRunCreatesTheMissingLevelsOutermostFirst) {
  make_parents((version_dir + u"\\a.exe").c_str());
  // The deepest level is asked first; each refusal walks up one level, until one is created.
  EXPECT_EQ(asked(), (std::vector<std::string>{u8(version_dir), u8(quillfeather), u8(brindlemoor),
                                               u8(quillfeather), u8(version_dir)}));
  EXPECT_EQ(listed(),
            (std::vector<std::u16string>{u"C:\\Users\\u", brindlemoor, quillfeather, version_dir}));
  EXPECT_EQ(tree_below_local(),
            (std::vector<std::u16string>{brindlemoor, quillfeather, version_dir}));
  EXPECT_EQ(fake::calls_starting_with("folder_path profile").size(), 1u);

  // Every further file in a directory already made costs no system call.
  fake::machine().calls.clear();
  make_parents((version_dir + u"\\b.dll").c_str());
  make_parents((quillfeather + u"\\c.txt").c_str());
  EXPECT_TRUE(fake::machine().calls.empty());
}

TEST_F(DirectoryCreation, AWalkUpStopsAtAnExistingDirectoryAndEntersIt) {
  // Brindlemoor is refused once although its parent is there: the walk goes on up to Local, which
  // the system reports as existing, and then creates the three levels on the way back down.
  fake::fail("create_directory", fake::error::path_not_found, brindlemoor, 1);
  make_parents((version_dir + u"\\a.exe").c_str());
  EXPECT_EQ(asked(),
            (std::vector<std::string>{u8(version_dir), u8(quillfeather), u8(brindlemoor), u8(local),
                                      u8(brindlemoor), u8(quillfeather), u8(version_dir)}));
  EXPECT_EQ(listed(), (std::vector<std::u16string>{u"C:\\Users\\u", local, brindlemoor,
                                                   quillfeather, version_dir}));
  EXPECT_EQ(tree_below_local(),
            (std::vector<std::u16string>{brindlemoor, quillfeather, version_dir}));

  fake::machine().calls.clear();
  make_parents((version_dir + u"\\second.dll").c_str());
  EXPECT_TRUE(fake::machine().calls.empty());
}

TEST_F(DirectoryCreation, TheProfileDirectoryIsKnownWithoutAsking) {
  // A profile directory that the system does not even have: it is still never asked about.
  fake::machine().profile_directory = u"C:\\Profiles\\p\\";
  EXPECT_TRUE(make_directory(made(), u"C:\\Profiles\\p"));
  EXPECT_TRUE(asked().empty());
  // A walk up that reaches it stops there; the refused level is tried once more and stays refused.
  make_parents(u"C:\\Profiles\\p\\x\\file");
  EXPECT_EQ(asked(), (std::vector<std::string>{"C:\\Profiles\\p\\x", "C:\\Profiles\\p\\x"}));
  EXPECT_EQ(listed(), (std::vector<std::u16string>{u"C:\\Profiles\\p"}));
  EXPECT_EQ(fake::calls_starting_with("folder_path").size(), 1u);
}

TEST_F(DirectoryCreation, DriveDesignatorsAndPathsWithoutAParent) {
  // Exactly two units with a colon second: never created, never entered.
  for (const char16_t* drive : {u"C:", u"z:", u"?:"}) {
    SCOPED_TRACE(u8(drive));
    EXPECT_TRUE(make_directory(made(), drive));
    EXPECT_TRUE(asked().empty());
    EXPECT_EQ(listed(), (std::vector<std::u16string>{u"C:\\Users\\u"}));
  }
  for (const char16_t* other : {u"C:\\", u"C", u"ab"}) {
    SCOPED_TRACE(u8(other));
    fake::machine().calls.clear();
    make_directory(made(), other);
    EXPECT_EQ(asked(), (std::vector<std::string>{u8(other)}));
  }

  // The first character is never taken as the cut, and a drive ends the walk without a call.
  for (const char16_t* path : {u"", u"file", u"\\file", u"C:\\file", u"C:file"}) {
    SCOPED_TRACE(u8(path));
    forget_made_directories();
    fake::machine().calls.clear();
    make_parents(path);
    EXPECT_TRUE(asked().empty());
  }
}

TEST_F(DirectoryCreation, EntriesAreComparedExactly) {
  EXPECT_TRUE(make_directory(made(), local.c_str()));
  EXPECT_TRUE(make_directory(made(), local.c_str()));
  EXPECT_EQ(asked(), (std::vector<std::string>{u8(local)}));

  // Another letter case is another entry, although the system has one directory for both.
  const std::u16string other_case = u"c:\\users\\u\\appdata\\local";
  EXPECT_TRUE(make_directory(made(), other_case.c_str()));
  EXPECT_TRUE(make_directory(made(), other_case.c_str()));
  // So is a trailing backslash.
  EXPECT_TRUE(make_directory(made(), (local + u"\\").c_str()));
  EXPECT_EQ(asked(), (std::vector<std::string>{u8(local), u8(other_case), u8(local) + "\\"}));
  EXPECT_EQ(listed(),
            (std::vector<std::u16string>{u"C:\\Users\\u", local, other_case, local + u"\\"}));
}

TEST_F(DirectoryCreation, AFullListStillCreatesAndAnswersTrue) {
  fake::add_directory(u"C:\\d");
  // The profile directory and 1022 more: one entry left.
  for (int i = 0; i < made_directories_limit - 2; ++i) {
    std::u16string path = u"C:\\d\\" + fake::utf16(std::to_string(i));
    ASSERT_TRUE(make_directory(made(), path.c_str()));
  }
  ASSERT_EQ(made().count, made_directories_limit - 1);
  EXPECT_TRUE(make_directory(made(), u"C:\\d\\last"));
  EXPECT_EQ(made().count, made_directories_limit);
  EXPECT_EQ(std::u16string(made().entries[made_directories_limit - 1]), u"C:\\d\\last");

  fake::machine().calls.clear();
  EXPECT_TRUE(make_directory(made(), u"C:\\d\\beyond"));
  EXPECT_TRUE(fake::exists(u"C:\\d\\beyond"));
  EXPECT_EQ(made().count, made_directories_limit);
  // Not remembered: asked again, found existing, still true.
  EXPECT_TRUE(make_directory(made(), u"C:\\d\\beyond"));
  EXPECT_EQ(asked(), (std::vector<std::string>{"C:\\d\\beyond", "C:\\d\\beyond"}));
  EXPECT_EQ(made().count, made_directories_limit);
  // Listed ones still cost nothing.
  EXPECT_TRUE(make_directory(made(), u"C:\\d\\last"));
  EXPECT_EQ(asked().size(), 2u);
}

TEST_F(DirectoryCreation, ARefusedDirectoryIsLeftForTheFileOpenToReport) {
  fake::fail("create_directory", fake::error::access_denied, quillfeather);
  const std::u16string file = version_dir + u"\\a.exe";
  make_parents(file.c_str());
  // Brindlemoor is made and remembered; the refused level and the one below it are neither.
  EXPECT_EQ(tree_below_local(), (std::vector<std::u16string>{brindlemoor}));
  EXPECT_EQ(listed(), (std::vector<std::u16string>{u"C:\\Users\\u", brindlemoor}));
  EXPECT_FALSE(make_directory(made(), quillfeather.c_str()));
}

TEST_F(DirectoryCreation, AProfileDirectoryThatCannotBeFoundOnlyCostsCalls) {
  // A service account, a broken profile: the template does not need it, so nothing fails.
  fake::machine().profile_available = false;
  const std::u16string file = version_dir + u"\\a.exe";
  make_parents(file.c_str());
  EXPECT_TRUE(make_directory(made(), version_dir.c_str()));
  EXPECT_EQ(tree_below_local(),
            (std::vector<std::u16string>{brindlemoor, quillfeather, version_dir}));
  // Without the profile to stop at, the walk remembers only what it made.
  EXPECT_EQ(listed(), (std::vector<std::u16string>{brindlemoor, quillfeather, version_dir}));
}

// The directory as the system is handed it: in the extended form from 248 units on.
std::string handed(const std::u16string& directory) {
  return directory.size() < 248 ? u8(directory) : "\\\\?\\" + u8(directory);
}

TEST_F(DirectoryCreation, TwoThousandMissingLevelsAreMadeInTheSameOrderWithABoundedStack) {
  std::u16string file = u"C:\\";
  std::vector<std::u16string> levels;  // outermost first
  for (int i = 0; i < 2000; ++i) {
    file += u"d";
    levels.push_back(file);
    file += u"\\";
  }
  file += u"f";
  make_parents(file.c_str());

  // Up from the deepest, one refusal per level, until C:\d is made; then down, outermost first.
  std::vector<std::string> expected;
  for (size_t i = levels.size(); i > 0; --i) expected.push_back(handed(levels[i - 1]));
  for (size_t i = 1; i < levels.size(); ++i) expected.push_back(handed(levels[i]));
  EXPECT_EQ(asked(), expected);
  EXPECT_TRUE(fake::exists(levels.back()));
  // The profile and the first 1023 levels are remembered; the list never holds more.
  EXPECT_EQ(made().count, made_directories_limit);
}

TEST_F(DirectoryCreation, APathAtTheBuffersLimitIsMadeAndOneUnitMoreIsTheOpenFailure) {
  // 4095 units: "C:", levels of "\d", then "\ff".
  std::u16string longest = u"C:";
  while (longest.size() + 2 <= 4092) longest += u"\\d";
  longest += u"\\ff";
  ASSERT_EQ(longest.size(), 4095u);
  make_parents(longest.c_str());
  EXPECT_TRUE(fake::exists(longest.substr(0, longest.size() - 3)));

  const std::u16string too_long = longest + u"f";
  fake::machine().calls.clear();
  EXPECT_EQ(failure_text(make_parent_directories(made(), too_long.c_str())),
            "open_failed '" + u8(too_long) + "'");
  EXPECT_TRUE(asked().empty());
}

TEST_F(DirectoryCreation, ALongDirectoryIsHandedToTheSystemInTheExtendedForm) {
  // 247 units is a plain path still; from 248 on the system refuses the plain form.
  const std::u16string parent = local + u"\\" + std::u16string(200, u'x');
  const std::u16string at_247 = parent + u"\\" + std::u16string(247 - parent.size() - 1, u'y');
  const std::u16string at_248 = at_247 + u"z";
  ASSERT_EQ(at_247.size(), 247u);
  make_parents((at_247 + u"\\f").c_str());
  make_parents((at_248 + u"\\f").c_str());
  EXPECT_EQ(asked(),
            (std::vector<std::string>{u8(at_247), u8(parent), u8(at_247), "\\\\?\\" + u8(at_248)}));
  EXPECT_TRUE(fake::exists(at_248));
  // Remembered as the walk spells it.
  EXPECT_EQ(listed().back(), at_248);
}

}  // namespace
