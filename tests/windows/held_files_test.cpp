// Files that another program holds for a moment (a scanner that opens each new file, a product
// still running) or for good: the launcher waits briefly, and what stays held is named, with
// nothing on disk lost. The holds are made by a helper process, the test child run directly.
#include <gtest/gtest.h>

#include <windows.h>

#include "support/launchers.h"

namespace {

const EnvironmentChanges quiet = {{L"TEST_CHILD_QUIET", L"1"}};

// Starts the helper that holds `path` for `milliseconds`; with `after_close`, it takes the file
// the moment its writer closes it. Without, it returns once the file is held.
void* start_holder(const std::wstring& path, int milliseconds, bool after_close,
                   const std::wstring& out) {
  EnvironmentChanges changes = {{L"TEST_CHILD_HOLD", path},
                                {L"TEST_CHILD_HOLD_MS", std::to_wstring(milliseconds)}};
  if (after_close) changes.push_back({L"TEST_CHILD_HOLD_AFTER_CLOSE", L"1"});
  void* holder = start_program(quote(built_program(L"test_child.exe")), changes, out, out + L".err");
  if (!after_close) {
    for (int i = 0; i < 3000 && read_file(out).find("held") == std::string::npos; ++i) Sleep(1);
  }
  return holder;
}

std::string end_holder(void* holder, const std::wstring& out) {
  WaitForSingleObject(holder, INFINITE);
  CloseHandle(holder);
  std::string said = read_file(out);
  DeleteFileW(out.c_str());
  DeleteFileW((out + L".err").c_str());
  return said;
}

TEST(HeldFiles, AChildGrabbedTheMomentItIsWrittenStartsOnceTheHolderLetsGo) {
  const std::wstring target = test_target(L"basic");
  remove_tree(target);
  const std::wstring out = directory_of_driver() + L"\\holder_child.out";
  void* holder = start_holder(target + L"\\app.exe", 300, true, out);
  Finished run = run_launcher(L"basic");
  EXPECT_EQ(end_holder(holder, out), "held\n");
  EXPECT_EQ(run.exit_code, 0u) << run.err;
  EXPECT_NE(run.out.find("\npid="), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read_file(target + L"\\app.exe"), read_file(payload_root(L"basic") + L"\\app.exe"));
  EXPECT_EQ(read_file(target + L"\\readme.txt"), read_file(payload_root(L"basic") + L"\\readme.txt"));
  remove_tree(target);
}

TEST(HeldFiles, AFileToRepairHeldForOneAndAHalfSecondsIsRepaired) {
  const std::wstring target = test_target(L"basic");
  remove_tree(target);
  ASSERT_EQ(run_launcher(L"basic", L"", quiet).exit_code, 0u);
  const std::wstring readme = target + L"\\readme.txt";
  write_file(readme, "changed");
  const std::wstring out = directory_of_driver() + L"\\holder_repair.out";
  void* holder = start_holder(readme, 1500, false, out);
  Finished run = run_launcher(L"basic", L"", quiet);
  EXPECT_EQ(end_holder(holder, out), "held\n");
  EXPECT_EQ(run.exit_code, 0u) << run.err;
  EXPECT_EQ(run.out + run.err, "");
  EXPECT_EQ(read_file(readme), read_file(payload_root(L"basic") + L"\\readme.txt"));
  remove_tree(target);
}

TEST(HeldFiles, AFileToRepairHeldForTheWholeRunIsNamedKeptAndRepairedNextTime) {
  const std::wstring target = test_target(L"basic");
  remove_tree(target);
  ASSERT_EQ(run_launcher(L"basic", L"", quiet).exit_code, 0u);
  const std::wstring readme = target + L"\\readme.txt";
  write_file(readme, "changed");
  const std::wstring out = directory_of_driver() + L"\\holder_whole_run.out";
  void* holder = start_holder(readme, 8000, false, out);
  Finished run = run_launcher(L"basic", L"", quiet);
  EXPECT_EQ(run.exit_code, 2u);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Error, another program holds '" + utf8(readme) +
                         "'; nothing already on disk is lost, and the next start repairs it once "
                         "that program lets go.\r\n");
  EXPECT_EQ(end_holder(holder, out), "held\n");
  EXPECT_EQ(read_file(readme), "changed");
  EXPECT_EQ(read_file(target + L"\\app.exe"), read_file(payload_root(L"basic") + L"\\app.exe"));

  Finished next = run_launcher(L"basic", L"", quiet);
  EXPECT_EQ(next.exit_code, 0u) << next.err;
  EXPECT_EQ(read_file(readme), read_file(payload_root(L"basic") + L"\\readme.txt"));
  remove_tree(target);
}

}  // namespace
