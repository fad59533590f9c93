// A product built with --verify stamp: a later start over an unchanged tree reads and writes none
// of its files; a file changed since is repaired.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "support/launchers.h"

namespace {

const std::wstring payload_files[] = {
    L"app.exe", L"readme.txt", L"empty.dat", L"data\\nested\\deep\\notes.txt",
    L"donn\u00e9es\\\u00e9t\u00e9.txt", L"data\\big.bin"};

const EnvironmentChanges quiet = {{L"TEST_CHILD_QUIET", L"1"}};

// Which file stands under each name, and since when: a file written again, in place or by a
// replace, shows in one or the other.
std::map<std::wstring, std::pair<uint64_t, uint64_t>> identities(const std::wstring& target) {
  std::map<std::wstring, std::pair<uint64_t, uint64_t>> result;
  for (const auto& name : payload_files) {
    HANDLE file = CreateFileW((target + L"\\" + name).c_str(), 0,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    BY_HANDLE_FILE_INFORMATION info = {};
    if (file != INVALID_HANDLE_VALUE) {
      GetFileInformationByHandle(file, &info);
      CloseHandle(file);
    }
    result[name] = {(uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                    (uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32) |
                        info.ftLastWriteTime.dwLowDateTime};
  }
  return result;
}

// Every payload file but the child held open for reading without any sharing: no other program
// can open them to read them, nor replace them. (The child cannot be held so: it must start.)
std::vector<HANDLE> hold_without_sharing(const std::wstring& target) {
  std::vector<HANDLE> held;
  for (const auto& name : payload_files) {
    if (name == L"app.exe") continue;
    HANDLE file = CreateFileW((target + L"\\" + name).c_str(), GENERIC_READ, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << utf8(name);
    held.push_back(file);
  }
  return held;
}

void let_go(const std::vector<HANDLE>& held) {
  for (HANDLE file : held) CloseHandle(file);
}

TEST(Stamp, ALaterStartReadsAndWritesNoFileAndAChangedFileIsRepaired) {
  const std::wstring target = test_target(L"by_stamp");
  remove_tree(target);
  Finished first = run_launcher(L"by_stamp", L"", quiet);
  ASSERT_EQ(first.exit_code, 0u) << first.err;
  EXPECT_TRUE(file_exists(target + L"\\.skorva-stamp"));
  auto before = identities(target);

  std::vector<HANDLE> held = hold_without_sharing(target);
  Finished second = run_launcher(L"by_stamp", L"", quiet);
  let_go(held);
  EXPECT_EQ(second.exit_code, 0u) << second.out << second.err;
  EXPECT_EQ(identities(target), before);

  // One byte changed, the length kept: the file's time moves on, and the stamp no longer
  // vouches for it.
  std::string bytes = read_file(target + L"\\data\\big.bin");
  bytes[bytes.size() / 2] ^= 0x20;
  write_file(target + L"\\data\\big.bin", bytes);
  Finished third = run_launcher(L"by_stamp", L"", quiet);
  ASSERT_EQ(third.exit_code, 0u) << third.err;
  for (const auto& name : payload_files) {
    SCOPED_TRACE(utf8(name));
    EXPECT_EQ(read_file(target + L"\\" + name), read_file(payload_root(L"basic") + L"\\" + name));
  }
  auto after = identities(target);
  for (const auto& name : payload_files) {
    if (name != L"data\\big.bin") EXPECT_EQ(after[name], before[name]) << utf8(name);
  }
  remove_tree(target);
}

// The proof above holds only because the holds keep a reader out: the full check, which reads
// every file, cannot start over the same holds.
TEST(Stamp, TheSameHoldsStopAStartThatReadsTheFiles) {
  const std::wstring target = test_target(L"second");
  remove_tree(target);
  ASSERT_EQ(run_launcher(L"second", L"", quiet).exit_code, 0u);
  std::vector<HANDLE> held = hold_without_sharing(target);
  Finished second = run_launcher(L"second", L"", quiet);
  let_go(held);
  EXPECT_EQ(second.exit_code, 2u) << second.out << second.err;
  remove_tree(target);
}

}  // namespace
