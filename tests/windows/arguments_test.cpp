// The child sees the command line that it would see if it had been started directly: everything
// after element 0 arrives character for character.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/child_report.h"
#include "support/launchers.h"
#include "support/report_escape.h"

namespace {

// A program's report, reduced to what must not depend on how it was started.
struct Seen {
  std::string raw_after_element_zero;
  std::vector<std::string> split;  // CommandLineToArgvW, elements 1 and on
  std::vector<std::string> crt;    // the runtime's argv, elements 1 and on
};

Seen seen(const Finished& run, const std::string& element_zero) {
  Seen result;
  std::string raw = report_value(run.out, "raw");
  EXPECT_EQ(raw.compare(0, element_zero.size(), element_zero), 0) << raw;
  result.raw_after_element_zero = raw.substr(std::min(element_zero.size(), raw.size()));
  int count = std::stoi(report_value(run.out, "argc"));
  for (int i = 1; i < count; ++i) {
    result.split.push_back(report_value(run.out, "arg" + std::to_string(i)));
  }
  result.crt = report_values(run.out, "crt");
  if (!result.crt.empty()) result.crt.erase(result.crt.begin());
  return result;
}

// Where two long texts part, with a little of each from there (a whole line would flood the log).
std::string first_difference(const std::string& seen, const std::string& expected) {
  size_t at = 0;
  while (at < seen.size() && at < expected.size() && seen[at] == expected[at]) ++at;
  return "sizes " + std::to_string(seen.size()) + " and " + std::to_string(expected.size()) +
         ", first difference at " + std::to_string(at) + ": [" + seen.substr(at, 40) + "] and [" +
         expected.substr(at, 40) + "]";
}

TEST(Arguments, TheChildSeesWhatFollowsElementZeroAsIfStartedDirectly) {
  const std::wstring launcher = built_program(L"launcher_basic.exe");
  const std::wstring child = built_program(L"test_child.exe");
  // The launcher's whole line is 32766 characters, the most that a started program receives
  // whole (the system's limit of 32767 counts the terminator): element 0 in quotes, the rest.
  std::wstring longest = L" first \t\"c d\"  " + std::wstring(32767, L'x');
  longest.resize(32766 - quote(launcher).size() - 2);
  longest += L"\\\\";  // and it ends in backslashes
  struct Case {
    const char* what;
    std::wstring rest;  // everything after element 0, separators included
  };
  const Case cases[] = {
      {"nothing", L""},
      {"plain words", L" plain words here"},
      {"runs of spaces and tabs", L"  a    b\t\tc \t "},
      {"a tab as the first separator", L"\ta"},
      {"doubled quotes", L" \"x\"\"y\" z \"\"\"tripled\"\"\""},
      {"empty arguments", L" \"\" middle \"\" \"\""},
      {"trailing backslashes", L" C:\\dir\\ \"ends in backslashes\\\\\\\\\" trailing\\"},
      {"escaped quotes", L" \"quote \\\"inside\\\"\" \\\"bare\\\" a\\\\\\\"b c\\\\d"},
      {"line feed and vertical tab", L" \"line\nfeed\" vertical\vtab"},
      {"non-ASCII text", L" \u00e9t\u00e9 \u6587\u4ef6 \"\u00fcber alles\" \U0001F600"},
      {"the longest line a program can be given", longest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Finished direct = run_program(quote(child) + c.rest);
    Finished launched = run_program(quote(launcher) + c.rest);
    ASSERT_EQ(direct.exit_code, 0u) << direct.err;
    ASSERT_EQ(launched.exit_code, 0u) << launched.err;
    Seen by_direct = seen(direct, utf8(quote(child)));
    // Element 0 is the launcher's module path, quoted only when it needs it.
    Seen by_launched = seen(launched, utf8(quote(launcher)));
    const std::string expected_rest = report_escape(utf8(c.rest));
    EXPECT_TRUE(by_direct.raw_after_element_zero == expected_rest)
        << first_difference(by_direct.raw_after_element_zero, expected_rest);
    EXPECT_TRUE(by_launched.raw_after_element_zero == expected_rest)
        << first_difference(by_launched.raw_after_element_zero, expected_rest);
    EXPECT_EQ(by_launched.split, by_direct.split);
    EXPECT_EQ(by_launched.crt, by_direct.crt);
    EXPECT_EQ(report_value(launched.out, "arg0"), utf8(launcher));
  }
}

// Started with a short element 0 and its path as the application name, the launcher can be given
// a line whose rest, behind the longer module path, makes the child's line 32767 characters long.
TEST(Arguments, TheChildsLineMayHave32767CharactersAndNotOneMore) {
  const std::wstring launcher = built_program(L"launcher_basic.exe");
  std::wstring rest = L" " + std::wstring(32767 - launcher.size() - 1, L'x');
  Finished longest = run_program(L"l" + rest, {}, "", launcher);
  EXPECT_EQ(longest.exit_code, 0u) << longest.err;
  // The system hands a program at most 32766 characters (its limit counts the terminator), so the
  // child may see the last one cut off, but it was started with the whole line.
  const std::string expected = utf8(launcher + rest);
  std::string raw = report_value(longest.out, "raw");
  EXPECT_GE(raw.size(), expected.size() - 1);
  EXPECT_EQ(raw, expected.substr(0, raw.size()));

  Finished too_long = run_program(L"l" + rest + L"x", {}, "", launcher);
  EXPECT_EQ(too_long.exit_code, 3u);  // msvcrt's abort(): nothing started, nothing written
  EXPECT_EQ(too_long.out, "");
  EXPECT_EQ(too_long.err, "");
}

TEST(Arguments, TheSystemsCommandInterpreterPrintsTheSameThroughTheLauncher) {
  wchar_t system[MAX_PATH];
  GetSystemDirectoryW(system, MAX_PATH);
  const std::wstring rest = L" /c echo a    b\t\tc";
  Finished direct = run_program(quote(std::wstring(system) + L"\\cmd.exe") + rest);
  Finished launched = run_program(quote(built_program(L"launcher_cmd.exe")) + rest);
  EXPECT_EQ(direct.out, "a    b\t\tc\r\n");
  EXPECT_EQ(launched.out, direct.out);
  EXPECT_EQ(launched.err, direct.err);
  EXPECT_EQ(launched.exit_code, direct.exit_code);
}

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
