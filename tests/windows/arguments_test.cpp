// The child receives the launcher's arguments exactly as the launcher itself would split them.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <cstdio>

#include "support/launchers.h"
#include "support/report_escape.h"

namespace {


std::vector<std::string> split(const std::wstring& command_line) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(command_line.c_str(), &count);
  std::vector<std::string> result;
  for (int i = 0; i < count; ++i) result.push_back(report_escape(utf8(arguments[i])));
  LocalFree(arguments);
  return result;
}

TEST(Arguments, ChildSplitEqualsLauncherSplitWithElementZeroReplaced) {
  const std::wstring cases[] = {
      L"",
      L"plain words here",
      L"\"\" middle \"\"",
      L"\"with space\" \"tab\there\"",
      L"\"quote \\\"inside\\\"\" \\\"bare\\\"",
      L"\"ends in backslashes\\\\\\\\\" trailing\\",
      L"a\\\\\\\"b c\\\\d",
      L"\"line\nfeed\" \"vertical\vtab\"",
      L"\u00e9t\u00e9 \u6587\u4ef6 \"\u00fcber alles\"",
      L"\"\"\"tripled\"\"\"",
  };
  std::wstring launcher = built_program(L"launcher_basic.exe");
  for (const auto& arguments : cases) {
    SCOPED_TRACE(utf8(arguments));
    std::wstring command = quote(launcher) + (arguments.empty() ? L"" : L" " + arguments);
    Finished run = run_program(command);
    ASSERT_EQ(run.exit_code, 0u) << run.err;
    std::vector<std::string> expected = split(command);
    expected[0] = utf8(launcher);
    std::vector<std::string> received;
    int count = std::stoi(report_value(run.out, "argc"));
    for (int i = 0; i < count; ++i) received.push_back(report_value(run.out, "arg" + std::to_string(i)));
    EXPECT_EQ(received, expected) << run.out;
  }
}

}  // namespace

namespace {

TEST(Arguments, ALauncherPathWithASpaceIsQuotedAsElementZero) {
  std::wstring directory = directory_of_driver() + L"\\dir with space";
  std::wstring launcher = directory + L"\\launcher copy.exe";
  CreateDirectoryW(directory.c_str(), nullptr);
  ASSERT_TRUE(CopyFileW(built_program(L"launcher_basic.exe").c_str(), launcher.c_str(), FALSE));
  Finished run = run_program(quote(launcher) + L" x");
  remove_tree(directory);
  ASSERT_EQ(run.exit_code, 0u) << run.err;
  EXPECT_EQ(report_value(run.out, "raw"), "\"" + utf8(launcher) + "\" x");
  EXPECT_EQ(report_value(run.out, "arg0"), utf8(launcher));
  EXPECT_EQ(report_value(run.out, "arg1"), "x");
  EXPECT_EQ(report_value(run.out, "env SKORVA_ONEFILE_DIRECTORY"), utf8(directory));
}

}  // namespace
