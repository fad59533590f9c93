// Hostile surroundings and interruptions: every run ends as documented, and the next start repairs
// whatever an interrupted one left.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "support/launchers.h"

namespace {

const EnvironmentChanges quiet = {{L"TEST_CHILD_QUIET", L"1"}};

uint64_t size_of(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

void set_old_time(const std::wstring& path) {
  FILETIME old = {0x12345678, 0x01C00000};
  HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  SetFileTime(file, nullptr, nullptr, &old);
  CloseHandle(file);
}

// The files under a temporary name in `directory`, by their full paths.
std::vector<std::wstring> temporaries_in(const std::wstring& directory) {
  std::vector<std::wstring> found;
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW((directory + L"\\.skorva-*").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return found;
  do {
    found.push_back(directory + L"\\" + data.cFileName);
  } while (FindNextFileW(search, &data));
  FindClose(search);
  return found;
}

// A file is written beside its name and renamed over it when complete: a launcher stopped in the
// middle of the big file leaves no torn file under the real name, only its temporary, which the
// next start removes as it writes the file.
TEST(Robustness, AnInterruptedFirstStartIsRepairedByTheNextAndNothingElseIsWritten) {
  std::wstring target = test_target(L"interrupt");
  remove_tree(target);
  std::wstring out = directory_of_driver() + L"\\interrupt.out";
  void* launcher = start_program(quote(built_program(L"launcher_interrupt.exe")), quiet, out,
                                 out + L".err");
  std::wstring big = target + L"\\b_big.bin";
  const uint64_t full = 400ull << 20;
  // Stop the launcher once it is in the middle of the big file.
  std::vector<std::wstring> partial;
  for (int i = 0; i < 20000; ++i) {
    if (file_exists(target + L"\\a_before.txt")) {
      partial = temporaries_in(target);
      if (partial.size() == 1 && size_of(partial[0]) > 0) break;
    }
    Sleep(1);
  }
  TerminateProcess(launcher, 1);
  WaitForSingleObject(launcher, INFINITE);
  CloseHandle(launcher);
  DeleteFileW(out.c_str());
  DeleteFileW((out + L".err").c_str());
  ASSERT_EQ(partial.size(), 1u) << "the launcher never started the big file";
  uint64_t left = size_of(partial[0]);
  ASSERT_GT(left, 0u) << "the launcher never started the big file";
  ASSERT_LT(left, full) << "the launcher finished the big file before it could be stopped";
  EXPECT_FALSE(file_exists(big)) << "a torn file under the real name";
  EXPECT_FALSE(file_exists(target + L"\\c_after.txt"));

  set_old_time(target + L"\\app.exe");
  set_old_time(target + L"\\a_before.txt");
  uint64_t app_time = modification_time(target + L"\\app.exe");
  uint64_t before_time = modification_time(target + L"\\a_before.txt");
  Finished again = run_launcher(L"interrupt", L"", quiet);
  EXPECT_EQ(again.exit_code, 0u) << again.err;
  EXPECT_EQ(size_of(big), full);
  EXPECT_EQ(read_file(target + L"\\c_after.txt"), "written after the big file\n");
  EXPECT_EQ(modification_time(target + L"\\app.exe"), app_time);
  EXPECT_EQ(modification_time(target + L"\\a_before.txt"), before_time);
  EXPECT_TRUE(temporaries_in(target).empty());
  remove_tree(target);
}

// A file that another process holds open without sharing write access (the running child of an
// earlier start, say) cannot be rewritten when it differs: after the short waits the launcher
// stops with the message that names it, and the file stays as it was.
TEST(Robustness, AFileInUseThatDiffersStopsWithTheHeldFileMessage) {
  std::wstring target = test_target(L"basic");
  remove_tree(target);
  ASSERT_EQ(run_launcher(L"basic", L"", quiet).exit_code, 0u);
  std::wstring readme = target + L"\\readme.txt";
  write_file(readme, "changed");
  HANDLE held = CreateFileW(readme.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  Finished run = run_launcher(L"basic", L"", quiet);
  CloseHandle(held);
  EXPECT_EQ(run.exit_code, 2u);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Error, another program holds '" + utf8(readme) +
                         "'; nothing already on disk is lost, and the next start repairs it once "
                         "that program lets go.\r\n");
  EXPECT_EQ(read_file(readme), "changed");
  remove_tree(target);
}

TEST(Robustness, ATargetDirectoryThatIsAFileStopsWithTheOpenFailure) {
  std::wstring target = test_target(L"target_is_a_file");
  remove_tree(target);
  CreateDirectoryW((local_app_data() + L"\\SkorvaTests").c_str(), nullptr);
  write_file(target, "a file where the directory belongs");
  Finished run = run_launcher(L"target_is_a_file", L"", quiet);
  EXPECT_EQ(run.exit_code, 2u);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Error, failed to open '" + utf8(target) + "\\app.exe' for writing.\r\n");
  EXPECT_EQ(read_file(target), "a file where the directory belongs");
  remove_tree(target);
}

// The child is not started from here: Wine's CreateProcessW overruns a buffer of its own for an
// application path longer than MAX_PATH. The unpacking itself is what this test is about.
TEST(Robustness, ADeepTargetDirectoryIsWrittenAndANameBeyondTheLimitEndsAbnormally) {
  std::wstring deep = test_target(L"deep");
  for (int i = 0; i < 16; ++i) deep += L"\\" + std::wstring(200, L'd');
  remove_tree(test_target(L"deep"));

  // The child's path (over 3200 units) fits; the second entry's 1008-unit name takes the path
  // past 4095 units, which ends the process before that file is touched.
  Finished run = run_launcher(L"deep_long_name", L"", quiet);
  EXPECT_EQ(run.exit_code, 3u);  // abort()
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
  EXPECT_GT(deep.size(), 3200u);
  EXPECT_EQ(read_file(deep + L"\\app.exe"), read_file(payload_root(L"long_name") + L"\\app.exe"));
  EXPECT_FALSE(file_exists(deep + L"\\" + std::wstring(200, L'n')));
  remove_tree(test_target(L"deep"));
}

}  // namespace
