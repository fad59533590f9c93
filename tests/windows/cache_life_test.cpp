// Where a product's files go over its life, proven on the real launchers: a folder that refuses
// to be written in gives way to the next template, old versions go beyond the number kept but
// never one in use, and a per-run tree goes when its child ends.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/child_report.h"
#include "support/launchers.h"

namespace {

const EnvironmentChanges quiet = {{L"TEST_CHILD_QUIET", L"1"}};

// The folders directly below `directory`, in the order of their names.
std::vector<std::wstring> folders_in(const std::wstring& directory) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

std::string self_folder(const Finished& run) {
  std::string self = report_value(run.out, "self");
  return self.substr(0, self.rfind('\\'));
}

// The first template names a folder under Linux's /sys, which Wine refuses with access denied:
// the product starts from its second, with the child's output and exit code.
TEST(CacheLife, AFolderThatRefusesToBeWrittenInGivesWayToTheNextTemplate) {
  const std::wstring second = test_target(L"fallback");
  remove_tree(second);
  Finished run = run_launcher(L"fallback", L"", {{L"TEST_CHILD_EXIT", L"5"}});
  EXPECT_EQ(run.exit_code, 5u) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(self_folder(run), utf8(second));
  EXPECT_FALSE(file_exists(L"Z:\\sys\\skorva-refused"));
  remove_tree(second);
}

// Five versions of a product that keeps two, started in turn: the two most recently used stay,
// and the one whose child still runs stays too until its child has ended.
TEST(CacheLife, FiveVersionsKeepingTwoLeaveTwoTreesButNeverOneInUse) {
  const std::wstring versions = test_target(L"versions");
  remove_tree(versions);
  const std::wstring out = versions + L"-first.out";
  CreateDirectoryW(versions.c_str(), nullptr);
  // Version 1 runs on while the others start.
  EnvironmentChanges sleeping = quiet;
  sleeping.push_back({L"TEST_CHILD_SLEEP_MS", L"60000"});
  void* first = start_program(quote(built_program(L"launcher_versions_1.exe")), sleeping,
                              out, out + L".err");
  ASSERT_NE(first, nullptr);
  for (int wait = 0; wait < 200 && !file_exists(versions + L"\\1.0.0.1\\app.exe"); ++wait) {
    Sleep(50);
  }
  for (int version = 2; version <= 5; ++version) {
    SCOPED_TRACE(version);
    Finished run = run_launcher(L"versions_" + std::to_wstring(version), L"", quiet);
    EXPECT_EQ(run.exit_code, 0u) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
  }
  EXPECT_EQ(folders_in(versions),
            (std::vector<std::wstring>{L"1.0.0.1", L"1.0.0.4", L"1.0.0.5"}));

  TerminateProcess(first, 0);
  WaitForSingleObject(first, INFINITE);
  CloseHandle(first);
  Finished again = run_launcher(L"versions_5", L"", quiet);
  EXPECT_EQ(again.exit_code, 0u) << again.err;
  EXPECT_EQ(folders_in(versions), (std::vector<std::wstring>{L"1.0.0.4", L"1.0.0.5"}));
  remove_tree(versions);
  DeleteFileW(out.c_str());
  DeleteFileW((out + L".err").c_str());
}

// A per-run template makes a new tree at every start, and each goes when its child has ended.
TEST(CacheLife, APerRunProductLeavesNothingBehind) {
  const std::wstring per_run = test_target(L"per_run");
  remove_tree(per_run);
  for (int start = 0; start < 3; ++start) {
    SCOPED_TRACE(start);
    Finished run = run_launcher(L"per_run", L"", {{L"TEST_CHILD_EXIT", L"9"}});
    EXPECT_EQ(run.exit_code, 9u) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(self_folder(run).rfind(utf8(per_run) + "\\", 0), 0u) << self_folder(run);
  }
  EXPECT_TRUE(folders_in(per_run).empty());
  remove_tree(per_run);
}

}  // namespace
