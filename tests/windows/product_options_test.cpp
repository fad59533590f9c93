// Products built with the packer's options for how the child is started: fixed arguments that
// come before the user's, and a windowed launcher that behaves as the console one wherever it was
// given standard handles.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/altered_launcher.h"
#include "support/child_report.h"
#include "support/launchers.h"

namespace {

// Runs `command` as a caller in `folder` would: the driver works there for the while.
Finished run_from(const std::wstring& folder, const std::wstring& command) {
  wchar_t previous[MAX_PATH];
  EXPECT_GT(GetCurrentDirectoryW(MAX_PATH, previous), 0u);
  EXPECT_TRUE(SetCurrentDirectoryW(folder.c_str()));
  Finished run = run_program(command);
  SetCurrentDirectoryW(previous);
  return run;
}

TEST(FixedArguments, ComeFirstThenTheUsersAsTypedFromACallerInAnotherFolder) {
  const std::wstring target = test_target(L"fixed_arguments");
  const std::wstring caller = test_target(L"fixed_arguments_caller");
  remove_tree(target);
  remove_tree(caller);
  CreateDirectoryW((local_app_data() + L"\\SkorvaTests").c_str(), nullptr);  // may be there
  ASSERT_TRUE(CreateDirectoryW(caller.c_str(), nullptr));
  const std::wstring launcher = built_program(L"launcher_fixed_arguments.exe");
  const std::wstring users = L" user  \"third one\" x.txt \"\"";
  Finished run = run_from(caller, quote(launcher) + users);
  ASSERT_EQ(run.exit_code, 0u) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(report_value(run.out, "cwd"), utf8(caller));  // the caller's folder, not the target

  // {TARGET_DIR} became the directory the product was unpacked into: the file is its own.
  const std::wstring data = target + L"\\data\\x.txt";
  EXPECT_EQ(read_file(data), "the product's own data\n");
  const std::vector<std::string> expected = {utf8(data), "two words", "user", "third one",
                                             "x.txt", ""};
  // As CommandLineToArgvW splits the line, and as the C runtime does.
  std::vector<std::string> split, crt;
  ASSERT_EQ(report_value(run.out, "argc"), std::to_string(expected.size() + 1));
  EXPECT_EQ(report_values(run.out, "crt").size(), expected.size() + 1);
  for (size_t i = 1; i <= expected.size(); ++i) {
    split.push_back(report_value(run.out, "arg" + std::to_string(i)));
    crt.push_back(report_value(run.out, "crt" + std::to_string(i)));
  }
  EXPECT_EQ(split, expected);
  EXPECT_EQ(crt, expected);
  // Each fixed argument quoted only when it needs it; the user's part character for character.
  EXPECT_EQ(report_value(run.out, "raw"),
            utf8(quote(launcher) + L" " + quote(data) + L" \"two words\"" + users));

  remove_tree(caller);
}

uint16_t subsystem_of(const std::string& image) {
  uint32_t pe = 0;
  std::memcpy(&pe, image.data() + 0x3C, 4);
  uint16_t subsystem = 0;
  std::memcpy(&subsystem, image.data() + pe + 24 + 68, 2);  // after "PE\0\0" and the file header
  return subsystem;
}

TEST(Windowed, TheImageIsAWindowsGuiProgramAndTheConsoleOneIsNot) {
  EXPECT_EQ(subsystem_of(read_file(built_program(L"launcher_windowed.exe"))),
            IMAGE_SUBSYSTEM_WINDOWS_GUI);
  EXPECT_EQ(subsystem_of(read_file(built_program(L"launcher_basic.exe"))),
            IMAGE_SUBSYSTEM_WINDOWS_CUI);
}

// Started with standard handles, a windowed launcher passes them on and ends with its child's code.
TEST(Windowed, RunsItsChildWithTheStandardHandlesAndReturnsItsExitCode) {
  remove_tree(test_target(L"windowed"));
  for (uint32_t code : {0u, 7u, 0xC0000005u}) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", code);
    SCOPED_TRACE(text);
    Finished run =
        run_launcher(L"windowed", L"one \"two words\"", {{L"TEST_CHILD_EXIT", wide(text)}});
    EXPECT_EQ(run.exit_code, code) << run.err;
    // The child's report came through the redirected output that the launcher was given.
    EXPECT_EQ(report_value(run.out, "arg1"), "one");
    EXPECT_EQ(report_value(run.out, "arg2"), "two words");
    EXPECT_EQ(report_value(run.out, "self"), utf8(test_target(L"windowed") + L"\\app.exe"));
  }
}

// A windowed launcher whose payload was altered writes its failure line to the standard output
// it was given, as the console launcher does, instead of showing a box that nobody would close.
TEST(Windowed, ADamagedPayloadWritesItsLineToTheRedirectedOutput) {
  const std::wstring target = test_target(L"windowed");
  remove_tree(target);
  std::wstring exe = launcher_with_payload(
      payload_of(entry_record(L"app.exe", "not a program") +
                 entry_record(L"..\\skorva-escape.txt", "hostile") + le(0, 2)),
      L"launcher_windowed.exe");
  ASSERT_NE(exe, L"") << "the launcher's payload section is too small or missing";
  EXPECT_EQ(subsystem_of(read_file(exe)), IMAGE_SUBSYSTEM_WINDOWS_GUI);
  Finished run = run_program(quote(exe));
  EXPECT_EQ(run.exit_code, 2u);
  EXPECT_EQ(run.out, "Error, couldn't decode attached data.\r\n");
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(file_exists(test_target(L"skorva-escape.txt")));
  DeleteFileW(exe.c_str());
  remove_tree(target);
}

}  // namespace
