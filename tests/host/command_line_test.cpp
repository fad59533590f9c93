#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child/command_line.h"
#include "child/launch.h"
#include "platform/fake/fake.h"
#include "support/argv_splitter.h"
#include "support/process_end.h"
#include "support/process_state.h"

namespace {

class ChildCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    // Process-wide and filled on first use: a test must not see the last test's module path.
    forget_process_state();
  }

  // What the child's command line becomes when the launcher, at module_path, receives `arguments`
  // after its program name.
  static std::u16string build(const std::u16string& module_path,
                              const std::vector<std::u16string>& arguments) {
    fake::machine().module_path = module_path;
    fake::machine().arguments = {u"typed-name"};
    for (const auto& argument : arguments) fake::machine().arguments.push_back(argument);
    own_module_path_buffer.text[0] = 0;
    build_child_command_line();
    return child_command_line.text;
  }
};

TEST_F(ChildCommandLine, QuotesEachElementSoTheSplitterGivesItBack) {
  const std::u16string plain = u"C:\\Apps\\tool.exe";
  struct Case {
    const char* what;
    std::u16string module_path;
    std::vector<std::u16string> arguments;  // after element 0
    std::u16string expected;
  };
  const Case cases[] = {
      {"no arguments: the module path alone", plain, {}, uR"(C:\Apps\tool.exe)"},
      {"element 0 with a space is quoted", u"C:\\My Apps\\tool.exe", {u"x"},
       uR"("C:\My Apps\tool.exe" x)"},
      {"a lone double quote becomes four characters", plain, {u"\""},
       uR"(C:\Apps\tool.exe "\"")"},
      {"a space and three trailing backslashes give six before the closing quote", plain,
       {uR"(a b\\\)"}, uR"(C:\Apps\tool.exe "a b\\\\\\")"},
      {"two backslashes before a quote become five and the quote", plain, {uR"(a \\"b)"},
       uR"(C:\Apps\tool.exe "a \\\\\"b")"},
      {"backslashes before ordinary characters stay as they are", plain, {uR"(a\b c\\\d)"},
       uR"(C:\Apps\tool.exe "a\b c\\\d")"},
      {"quotes inside a spaced argument", plain, {u"say \"hi\""},
       uR"(C:\Apps\tool.exe "say \"hi\"")"},
      {"a tab is quoted and kept", plain, {u"a\tb"}, u"C:\\Apps\\tool.exe \"a\tb\""},
      {"a line feed is quoted and kept", plain, {u"a\nb"}, u"C:\\Apps\\tool.exe \"a\nb\""},
      {"a vertical tab is quoted and kept", plain, {u"\vb"}, u"C:\\Apps\\tool.exe \"\vb\""},
      {"no quoting character: copied unchanged, trailing backslash and all", plain,
       {uR"(C:\dir\)", uR"(a\\\b)"}, uR"(C:\Apps\tool.exe C:\dir\ a\\\b)"},
      {"non-ASCII text is copied unchanged", plain, {u"\u6587\u4EF6\u00E9"},
       u"C:\\Apps\\tool.exe \u6587\u4EF6\u00E9"},
      {"an empty argument is a pair of quotes", plain, {u"", u"x"},
       uR"(C:\Apps\tool.exe "" x)"},
      {"an empty last argument is a pair of quotes", plain, {u"x", u""},
       uR"(C:\Apps\tool.exe x "")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fake::utf8(build(c.module_path, c.arguments)), fake::utf8(c.expected));
  }
}

TEST_F(ChildCommandLine, TheSplitterFollowsTheDocumentedRules) {
  struct Case {
    std::u16string line;
    std::vector<std::u16string> expected;
  };
  const Case cases[] = {
      {uR"(p "abc" d e)", {u"p", u"abc", u"d", u"e"}},
      {uR"(p a\\\b d"e f"g h)", {u"p", uR"(a\\\b)", u"de fg", u"h"}},
      {uR"(p a\\\"b c d)", {u"p", uR"(a\"b)", u"c", u"d"}},
      {uR"(p a\\\\"b c" d e)", {u"p", uR"(a\\b c)", u"d", u"e"}},
      {uR"(p "a""b" "")", {u"p", u"a\"b", u""}},
      {u"\"C:\\My Apps\\p\"x\t y", {u"C:\\My Apps\\p", u"x", u"y"}},
      {uR"(C:\p\ z)", {uR"(C:\p\)", u"z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fake::utf8(c.line));
    EXPECT_EQ(split_command_line(c.line), c.expected);
  }
}

TEST_F(ChildCommandLine, TheChildSplitsOutWhatTheLauncherWasGiven) {
  const std::vector<std::vector<std::u16string>> vectors = {
      {},
      {u"", u"", u""},
      {u"\"", u"\"\"", u"\\\"", u"\\\\\""},
      {u"\\", u"\\\\", u"a b\\", u"a b\\\\\\", u"\\ \\"},
      {u"a\\\\\"b c", u"\"quoted\"", u"end\\\"", u" "},
      {u"tab\there", u"\t", u"line\nfeed", u"\v"},
      {u"C:\\Program Files\\x\\", u"--opt=\"a b\"", u"\u00FC\u00F1\u00EF \u6587"},
      {u"a\"\"b", u"\"\"\"", u"x\\\\", u"\\\\\\\\\"\\"},
  };
  for (const std::u16string module_path : {u"C:\\Apps\\tool.exe", u"C:\\My Apps\\tool.exe"}) {
    for (const auto& arguments : vectors) {
      std::u16string line = build(module_path, arguments);
      SCOPED_TRACE(fake::utf8(line));
      std::vector<std::u16string> expected = {module_path};
      expected.insert(expected.end(), arguments.begin(), arguments.end());
      EXPECT_EQ(split_command_line(line), expected);
    }
  }
}

TEST_F(ChildCommandLine, TheModulePathIsReadOnceAndKept) {
  EXPECT_EQ(std::u16string(own_module_path()), u"C:\\Apps\\tool.exe");
  fake::machine().module_path = u"D:\\other.exe";
  EXPECT_EQ(std::u16string(own_module_path()), u"C:\\Apps\\tool.exe");
  EXPECT_EQ(fake::calls_starting_with("module_file_name").size(), 1u);
}

TEST_F(ChildCommandLine, UnrecoverableConditionsEndTheProcessAbnormally) {
  struct Case {
    const char* what;
    void (*body)();
  };
  const Case cases[] = {
      {"the system gives no argument vector",
       [] {
         fake::machine().arguments_unavailable = true;
         build_child_command_line();
       }},
      {"the module path cannot be read",
       [] {
         fake::machine().module_path_available = false;
         build_child_command_line();
       }},
      {"an absent element",
       [] {
         char16_t first[] = u"a";
         char16_t* arguments[] = {first, nullptr, first};
         join_child_arguments(arguments, 3);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake::reset();
    own_module_path_buffer.text[0] = 0;
    ProcessEnd end = run_until_end(c.body);
    EXPECT_TRUE(end.aborted) << describe(end);
    EXPECT_EQ(end.out + end.err, "");
  }
}

// The module path "C:\Apps\tool.exe" (16 units) and a space leave 32750 units for one argument.
TEST_F(ChildCommandLine, ALineOfExactly32767CharactersIsLaunchedAndOneMoreIsNot) {
  const size_t longest_argument = 32767 - 17;
  fake::machine().arguments = {u"tool", std::u16string(longest_argument, u'x')};
  launch_child_and_wait(u"C:\\t\\child.exe", u"tool");
  ASSERT_EQ(fake::machine().launches.size(), 1u);
  EXPECT_EQ(fake::machine().launches[0].command_line.size(), 32767u);

  SetUp();
  fake::machine().arguments = {u"tool", std::u16string(longest_argument + 1, u'x')};
  // A launch that was reached would fail and report it; the abort must come first.
  fake::fail("create_process", fake::error::file_not_found);
  ProcessEnd end = run_until_end([] { launch_child_and_wait(u"C:\\t\\child.exe", u"tool"); });
  EXPECT_TRUE(end.aborted) << describe(end);
  EXPECT_EQ(end.out + end.err, "");
}

}  // namespace
