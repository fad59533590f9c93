// Paths that a stock Windows refuses in their plain form, and trees deep enough to have crashed a
// recursive walk: every file arrives whole, and the child starts or the launcher says why not.
#include <gtest/gtest.h>

#include <windows.h>

#include "support/launchers.h"

namespace {

const std::string too_long_to_start =
    "': its path is too long for Windows to start it; a shorter target template avoids this.\r\n";

const std::wstring hundred(100, L'p');

// The child ran: it reported itself and ended with its own status.
void expect_child_ran(const Finished& run) {
  EXPECT_EQ(run.exit_code, 0u) << run.out << run.err;
  EXPECT_NE(run.out.find("\npid="), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "");
}

TEST(LongPaths, AChildAt360UnitsStartsAndAFileAt680UnitsIsWritten) {
  const std::wstring target =
      test_target(L"long_paths") + L"\\" + hundred + L"\\" + hundred + L"\\" + hundred;
  remove_tree(test_target(L"long_paths"));
  const std::wstring far_file = target + L"\\data\\" + std::wstring(100, L'l') + L"\\" +
                           std::wstring(100, L'l') + L"\\" + std::wstring(100, L'l') + L"\\far.txt";
  ASSERT_GT(target.size() + 8, 350u);
  ASSERT_GT(far_file.size(), 650u);
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start == 0 ? "first start" : "second start");
    Finished run = run_launcher(L"long_paths");
    expect_child_ran(run);
    EXPECT_EQ(read_file(target + L"\\app.exe"), read_file(payload_root(L"long_paths") + L"\\app.exe"));
    EXPECT_EQ(read_file(far_file), "a file far down\n");
  }
  remove_tree(test_target(L"long_paths"));
}

TEST(LongPaths, AChildBeyond1000UnitsStartsThroughItsShortForm) {
  std::wstring target = test_target(L"child_beyond_1000");
  remove_tree(target);
  for (int i = 0; i < 10; ++i) target += L"\\" + hundred;
  ASSERT_GT(target.size(), 1000u);
  Finished run = run_launcher(L"child_beyond_1000");
  expect_child_ran(run);
  EXPECT_EQ(read_file(target + L"\\app.exe"), read_file(payload_root(L"small") + L"\\app.exe"));
  remove_tree(test_target(L"child_beyond_1000"));
}

// 1251 folders to make on the first start: 750 levels of the template below the program's own
// folder, 500 in an entry's name. The child's path is over 1500 units even in its short form,
// which no CreateProcessW takes: every file is written, and the launch ends with the message. (The
// tree is removed natively around the test run: Wine takes minutes over it.)
TEST(LongPaths, A1251FolderFirstStartWritesEveryFileAndNamesTheChildTooLongToStart) {
  const std::wstring base = directory_of_driver() + L"\\deep_levels";
  std::wstring target = base;
  for (int i = 0; i < 750; ++i) target += L"\\d";
  std::wstring deep_file = target;
  for (int i = 0; i < 500; ++i) deep_file += L"\\e";
  deep_file += L"\\f.txt";
  if (file_exists(base)) remove_tree(base);  // run outside ctest
  Finished run = run_launcher(L"deep_levels", L"", {{L"TEST_CHILD_QUIET", L"1"}});
  EXPECT_EQ(run.exit_code, 2u);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "Error, couldn't launch child '" + utf8(target + L"\\app.exe") + too_long_to_start);
  EXPECT_EQ(read_file(target + L"\\app.exe"), read_file(payload_root(L"deep_levels") + L"\\app.exe"));
  EXPECT_EQ(read_file(deep_file), "a file 500 folders down\n");
}

}  // namespace
