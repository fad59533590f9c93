// Unpacking on a real file system: the first start writes the tree, later starts write nothing
// and repair what was changed.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>
#include <thread>

#include "support/altered_launcher.h"
#include "support/child_report.h"
#include "support/launchers.h"

namespace {

const std::wstring payload_files[] = {
    L"app.exe", L"readme.txt", L"empty.dat", L"data\\nested\\deep\\notes.txt",
    L"donn\u00e9es\\\u00e9t\u00e9.txt", L"data\\big.bin"};

void expect_tree_equals_payload(const std::wstring& target) {
  for (const auto& name : payload_files) {
    SCOPED_TRACE(utf8(name));
    EXPECT_EQ(read_file(target + L"\\" + name), read_file(payload_root(L"basic") + L"\\" + name));
  }
}

// Marks every file with an old modification time, so that any rewrite shows.
void age_files(const std::wstring& target) {
  FILETIME old = {0x12345678, 0x01C00000};
  for (const auto& name : payload_files) {
    HANDLE file = CreateFileW((target + L"\\" + name).c_str(), FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    SetFileTime(file, nullptr, nullptr, &old);
    CloseHandle(file);
  }
}

std::map<std::wstring, uint64_t> times(const std::wstring& target) {
  std::map<std::wstring, uint64_t> result;
  for (const auto& name : payload_files) result[name] = modification_time(target + L"\\" + name);
  return result;
}

const EnvironmentChanges quiet = {{L"TEST_CHILD_QUIET", L"1"}};

// A copy of launcher_basic.exe whose payload (the product data record of tag 9) begins with a
// damaged frame (its first byte after "QEV" changed): its own magic and its entry index are still
// sound. "" when no payload is found.
std::wstring basic_launcher_with_damaged_payload() {
  std::string image = read_file(built_program(L"launcher_basic.exe"));
  size_t header = 0;
  size_t at = product_record_offset(image, 9, header);
  if (at == std::string::npos) return L"";
  image[at + 16 + 3] ^= 0x55;
  std::wstring path = built_program(L"launcher_basic_damaged.exe");
  write_file(path, image);
  return path;
}

class Unpacking : public ::testing::Test {
 protected:
  void SetUp() override { remove_tree(target); }
  void TearDown() override { remove_tree(target); }
  std::wstring target = test_target(L"basic");
};

TEST_F(Unpacking, FirstStartWritesTheTreeAndSecondStartWritesNothing) {
  Finished first = run_launcher(L"basic");
  ASSERT_EQ(first.exit_code, 0u) << first.err;
  EXPECT_EQ(report_value(first.out, "self"), utf8(target + L"\\app.exe"));
  expect_tree_equals_payload(target);

  age_files(target);
  auto before = times(target);
  Finished second = run_launcher(L"basic", L"", quiet);
  ASSERT_EQ(second.exit_code, 0u) << second.err;
  EXPECT_EQ(times(target), before);
}

TEST_F(Unpacking, ChangedAndDeletedFilesAreRepairedAndNothingElseIsTouched) {
  ASSERT_EQ(run_launcher(L"basic", L"", quiet).exit_code, 0u);
  age_files(target);
  auto before = times(target);
  write_file(target + L"\\readme.txt", "changed by the user");
  DeleteFileW((target + L"\\data\\nested\\deep\\notes.txt").c_str());
  RemoveDirectoryW((target + L"\\data\\nested\\deep").c_str());

  Finished run = run_launcher(L"basic", L"", quiet);
  ASSERT_EQ(run.exit_code, 0u) << run.err;
  expect_tree_equals_payload(target);
  auto after = times(target);
  for (const auto& name : payload_files) {
    if (name == L"readme.txt" || name == L"data\\nested\\deep\\notes.txt") continue;
    EXPECT_EQ(after[name], before[name]) << utf8(name);
  }
}

// A later start tests the tree through the entry index that the launcher carries, and writes only
// the file that differs, whichever way it differs; every other file keeps its time.
TEST_F(Unpacking, ALaterStartRewritesExactlyTheFileThatDiffers) {
  struct Change {
    const char* what;
    std::wstring name;
    void (*make)(const std::wstring& path);
  };
  const Change changes[] = {
      {"one byte in the middle, same length", L"data\\big.bin",
       [](const std::wstring& path) {
         std::string bytes = read_file(path);
         bytes[bytes.size() / 2] ^= 0x20;
         write_file(path, bytes);
       }},
      {"another length", L"readme.txt",
       [](const std::wstring& path) { write_file(path, read_file(path) + "more"); }},
      {"removed", L"donn\u00e9es\\\u00e9t\u00e9.txt",
       [](const std::wstring& path) { ASSERT_TRUE(DeleteFileW(path.c_str())); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    remove_tree(target);
    ASSERT_EQ(run_launcher(L"basic", L"", quiet).exit_code, 0u);
    age_files(target);
    auto before = times(target);
    change.make(target + L"\\" + change.name);

    Finished run = run_launcher(L"basic", L"", quiet);
    ASSERT_EQ(run.exit_code, 0u) << run.err;
    EXPECT_EQ(run.err, "");
    expect_tree_equals_payload(target);
    auto after = times(target);
    for (const auto& name : payload_files) {
      if (name == change.name) {
        EXPECT_NE(after[name], before[name]) << "not rewritten: " << utf8(name);
      } else {
        EXPECT_EQ(after[name], before[name]) << "touched: " << utf8(name);
      }
    }
  }
}

// Over an intact tree nothing is decoded, so a damaged payload goes unnoticed (every file it would
// write is there and right); once a file must be written, the damage ends the start as before.
TEST_F(Unpacking, ADamagedPayloadShowsOnlyWhenAFileMustBeWritten) {
  ASSERT_EQ(run_launcher(L"basic", L"", quiet).exit_code, 0u);
  std::wstring damaged = basic_launcher_with_damaged_payload();
  ASSERT_NE(damaged, L"");
  Finished intact = run_program(quote(damaged), quiet);
  EXPECT_EQ(intact.exit_code, 0u) << intact.out << intact.err;
  EXPECT_EQ(intact.err, "");
  expect_tree_equals_payload(target);

  ASSERT_TRUE(DeleteFileW((target + L"\\readme.txt").c_str()));
  Finished repair = run_program(quote(damaged), quiet);
  EXPECT_EQ(repair.exit_code, 2u);
  EXPECT_EQ(repair.out, "Error, couldn't decode attached data.\r\n");
  EXPECT_EQ(repair.err, "");
  DeleteFileW(damaged.c_str());
}

// skorva-pack.exe as the packer's users have it, built beside the tests' own programs.
std::wstring windows_packer() {
  return directory_of_driver() + L"\\..\\..\\pack\\skorva-pack.exe";
}

// Every file below `directory`, as names relative to it.
std::vector<std::wstring> files_below(const std::wstring& directory,
                                      const std::wstring& prefix = L"") {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      std::vector<std::wstring> inner =
          files_below(directory + L"\\" + name, prefix + name + L"\\");
      names.insert(names.end(), inner.begin(), inner.end());
    } else {
      names.push_back(prefix + name);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

// An administrator prepares the target directory with skorva-pack.exe extract: the launcher then
// finds every file in place and writes nothing. A damaged launcher gives nothing to extract.
TEST_F(Unpacking, ATreeMadeByExtractIsTakenWithoutWritingAByte) {
  const std::wstring extract = quote(windows_packer()) + L" extract ";
  Finished extracted =
      run_program(extract + quote(built_program(L"launcher_basic.exe")) + L" " + quote(target));
  ASSERT_EQ(extracted.exit_code, 0u) << extracted.err;
  EXPECT_EQ(extracted.err, "");
  const size_t files = files_below(target).size() - 1;  // the files and the folder file
  EXPECT_EQ(extracted.out, utf8(target) + ": " + std::to_string(files) + " files, " +
                               std::to_string(files) + " written\r\n");
  expect_tree_equals_payload(target);
  // Beside the files, the folder file that marks the folder as the product's own, as a launcher
  // that keeps it marks a folder that it makes.
  const std::wstring marker = target + L"\\.skorva-folder";
  const std::string owner = read_file(marker);
  EXPECT_EQ(owner.rfind("skorva-owner ", 0), 0u) << owner;
  EXPECT_EQ(owner.size(), 31u);
  EXPECT_EQ(files_below(target).size(), files + 1);

  age_files(target);
  auto before = times(target);
  Finished run = run_launcher(L"basic", L"", quiet);
  ASSERT_EQ(run.exit_code, 0u) << run.err;
  EXPECT_EQ(times(target), before);
  EXPECT_EQ(files_below(target).size(), files + 1);
  EXPECT_EQ(read_file(marker), owner);

  remove_tree(target);
  std::wstring damaged = basic_launcher_with_damaged_payload();
  ASSERT_NE(damaged, L"");
  Finished refused = run_program(extract + quote(damaged) + L" " + quote(target));
  EXPECT_EQ(refused.exit_code, 2u);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("is damaged: "), std::string::npos) << refused.err;
  EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
  EXPECT_TRUE(files_below(target).empty());
  DeleteFileW(damaged.c_str());
}

TEST_F(Unpacking, ADirectoryWhereAFileBelongsStopsWithTheOpenFailure) {
  CreateDirectoryW(local_app_data().append(L"\\SkorvaTests").c_str(), nullptr);
  CreateDirectoryW(target.c_str(), nullptr);
  CreateDirectoryW((target + L"\\readme.txt").c_str(), nullptr);
  Finished run = run_launcher(L"basic", L"", quiet);
  EXPECT_EQ(run.exit_code, 2u);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "Error, failed to open '" + utf8(target) + "\\readme.txt' for writing.\r\n");
}

TEST_F(Unpacking, TwoLaunchersAtOnceBothSeeACompleteTree) {
  std::wstring out_a = directory_of_driver() + L"\\concurrent_a.out";
  std::wstring out_b = directory_of_driver() + L"\\concurrent_b.out";
  std::wstring command = quote(built_program(L"launcher_basic.exe"));
  void* a = start_program(command, {}, out_a, out_a + L".err");
  void* b = start_program(command, {}, out_b, out_b + L".err");
  for (void* process : {a, b}) {
    WaitForSingleObject(process, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(process);
  }
  expect_tree_equals_payload(target);
  // Each child listed the complete tree with the right sizes when it started.
  std::string expected_big = std::to_string(read_file(payload_root(L"basic") + L"\\data\\big.bin").size());
  for (const auto& out : {out_a, out_b}) {
    std::string report = read_file(out);
    bool listed = false;
    for (const auto& file : report_values(report, "file=")) {
      if (file == "data\\big.bin " + expected_big) listed = true;
    }
    EXPECT_TRUE(listed) << report;
    DeleteFileW(out.c_str());
    DeleteFileW((out + L".err").c_str());
  }
}

}  // namespace
