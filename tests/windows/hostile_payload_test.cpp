// A launcher whose payload was altered after it was built: hand-made entry streams put into the
// product data section of a built launcher. Whatever its names say, it writes nothing outside its
// target directory and ends with the decode failure before the child starts.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <set>
#include <string>

#include "support/altered_launcher.h"
#include "support/launchers.h"

namespace {

// Every file and folder below `path`, relative to it.
void list_tree(const std::wstring& path, const std::wstring& prefix, std::set<std::wstring>& out) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    out.insert(prefix + name);
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      list_tree(path + L"\\" + name, prefix + name + L"\\", out);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

class HostilePayload : public ::testing::Test {
 protected:
  void SetUp() override { clean(); }
  void TearDown() override {
    clean();
    DeleteFileW(built_program(L"launcher_hostile_altered.exe").c_str());
  }
  void clean() {
    remove_tree(base);
    for (const auto& place : escapes) remove_tree(place);
  }
  std::set<std::wstring> tree() {
    std::set<std::wstring> paths;
    list_tree(base, L"", paths);
    return paths;
  }

  std::wstring base = test_target(L"hostile");  // the target directory is base\target
  // Where the climbing names below would land.
  std::wstring escapes[4] = {test_target(L"skorva-escape.txt"), test_target(L"b.txt"),
                             local_app_data() + L"\\skorva-escape.txt", L"C:\\skorva-escape.txt"};
};

// The same payload with a sound second name runs as far as the launch: proof that the launcher
// reads the altered payload. Its first entry is no program, so the launch fails.
TEST_F(HostilePayload, TheAlteredLauncherUnpacksWhatItNowCarries) {
  std::wstring exe = launcher_with_payload(payload_of(
      entry_record(L"app.exe", "not a program") + entry_record(L"sub\\fine.txt", "fine") +
      le(0, 2)));
  ASSERT_NE(exe, L"") << "the launcher's payload section is too small or missing";
  Finished run = run_program(quote(exe));
  EXPECT_EQ(run.exit_code, 2u);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("Error, couldn't launch child", 0), 0u) << run.err;
  EXPECT_EQ(read_file(base + L"\\target\\sub\\fine.txt"), "fine");
  EXPECT_EQ(tree(), (std::set<std::wstring>{L"target", L"target\\app.exe", L"target\\sub",
                                            L"target\\sub\\fine.txt"}));
}

TEST_F(HostilePayload, NamesThatLeadElsewhereEndWithTheDecodeFailureAndWriteNothingThere) {
  const std::wstring names[] = {
      L"..\\skorva-escape.txt",
      L"..\\..\\skorva-escape.txt",
      L"a\\..\\..\\..\\b.txt",
      L"..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\skorva-escape.txt",
      L"../skorva-escape.txt",
      L"C:\\skorva-escape.txt",
      L"\\skorva-escape.txt",
      L"file.txt:stream",
      L"x.",
      L"name ",
      L"nul.txt",
      L"CON",
      L"sub\\..\\x.txt",
  };
  for (const auto& name : names) {
    SCOPED_TRACE(utf8(name));
    clean();
    std::wstring exe = launcher_with_payload(
        payload_of(entry_record(L"app.exe", "not a program") + entry_record(name, "hostile") +
                   le(0, 2)));
    ASSERT_NE(exe, L"");
    Finished run = run_program(quote(exe));
    EXPECT_EQ(run.exit_code, 2u);
    EXPECT_EQ(run.out, "Error, couldn't decode attached data.\r\n");
    EXPECT_EQ(run.err, "");
    // The first entry was written; nothing else exists in or around the target directory.
    EXPECT_EQ(tree(), (std::set<std::wstring>{L"target", L"target\\app.exe"}));
    for (const auto& place : escapes) EXPECT_FALSE(file_exists(place)) << utf8(place);
  }
}

// The system would start a batch file through its command interpreter with the launcher as
// element 0, and so the launcher again, without end. The launcher refuses it as no program, with
// the system's text for that code, and starts nothing: the batch file would leave a mark.
TEST_F(HostilePayload, ABatchFileFirstIsRefusedAndNeverStarted) {
  const std::string batch = "@echo started>\"%~dp0started.txt\"\r\n";
  for (const wchar_t* name : {L"run.cmd", L"SETUP.BAT", L"Run.Cmd"}) {
    SCOPED_TRACE(utf8(name));
    clean();
    std::wstring exe =
        launcher_with_payload(payload_of(entry_record(name, batch) + le(0, 2)));
    ASSERT_NE(exe, L"");
    Finished run = run_program(quote(exe));
    EXPECT_EQ(run.exit_code, 2u);
    EXPECT_EQ(run.out, "");
    char* text = nullptr;
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
        nullptr, ERROR_BAD_EXE_FORMAT, 1033, reinterpret_cast<char*>(&text), 0, nullptr);
    ASSERT_GT(length, 0u);
    std::string description(text, length);
    while (!description.empty() && (description.back() == '\n' || description.back() == '\r')) {
      description.pop_back();
    }
    EXPECT_EQ(run.err, "Error, couldn't launch child ([Error 193] " + description + ")\r\n");
    // Unpacked, never run.
    EXPECT_EQ(read_file(base + L"\\target\\" + name), batch);
    EXPECT_EQ(tree(), (std::set<std::wstring>{L"target", L"target\\" + std::wstring(name)}));
  }
}

}  // namespace
