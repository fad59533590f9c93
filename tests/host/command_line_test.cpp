/*
 * Checks how the child's command line is made from the launcher's own: the module path replaces
 * element 0, the product's fixed arguments follow, and the rest of the line is copied without
 * being parsed and quoted anew. Tables compare the exact text, then split it with
 * split_command_line to show that the child would see the same arguments. Single arguments go
 * through the quoting functions alone, and the splitter has a test of its own because the others
 * lean on it. The length limit is tested through a whole launch, where a line that is too long
 * must abort without output. The line buffer and the kept module path are shared by the process
 * and have to be reset between uses.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child/command_line.h"
#include "child/launch.h"
#include "common/own_process.h"
#include "fake/fake.h"
#include "support/argv_splitter.h"
#include "support/child_launch.h"
#include "support/process_end.h"
#include "support/process_state.h"
#include "support/test_product.h"

namespace {

class ChildCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process-wide and filled on first use: a test must not see the last test's module path.
    start_as_new_process();
  }

  // What the child's command line becomes when the launcher, at module_path, is given
  // command_line.
  std::u16string build(const std::u16string& module_path, const std::u16string& command_line) {
    // Both inputs must be in place before the build, which reads them from the fake machine.
    fake::machine().module_path = module_path;
    fake::machine().command_line = command_line;
    own_process = OwnProcess{};  // read once in a process: each case is a process of its own
    build_child_command_line(test_product(), target_directory.text,
                             test_run().work.child_start.command_line);
    // The return makes a copy, so a later build into the same buffer cannot change a result
    // already taken.
    return test_run().work.child_start.command_line.text;
  }

  // One argument as the launcher writes it: quoted when it needs it, else unchanged.
  static std::u16string written(const std::u16string& argument) {
    // This is the same buffer that build() fills. The append functions add to what is there, so it
    // is emptied first by a zero in its first unit.
    CommandLine& line = test_run().work.child_start.command_line;
    line.text[0] = 0;
    if (needs_quoting(argument.c_str())) {
      append_quoted_argument(line, argument.c_str());
    } else {
      wide_append(line, argument.c_str());
    }
    return line.text;
  }

  // gtest makes a new fixture object for each test, so this starts as an empty path; tests without
  // fixed arguments pass it on that way.
  PathBuffer target_directory = {};
};

TEST_F(ChildCommandLine, WhatFollowsElementZeroIsPassedOnUnchanged) {
  const std::u16string plain = u"C:\\Apps\\tool.exe";
  const std::u16string spaced = u"C:\\My Apps\\tool.exe";
  struct Case {
    const char* what;
    std::u16string module_path;
    std::u16string command_line;  // what the launcher was given
    std::u16string expected;      // what the child is given
  };
  // Element 0 ends at its closing quote, or at a space or tab if unquoted, and what follows is
  // copied from there. With "C:\a.exe"x the rest begins with x and no space, so the module path is
  // quoted although it has no space: unquoted, the two would run together as C:\Apps\tool.exex.
  // For a line that starts with a space, element 0 is empty and both spaces are kept.
  const Case cases[] = {
      {"no arguments: the module path alone", plain, u"tool", uR"(C:\Apps\tool.exe)"},
      {"an empty command line", plain, u"", uR"(C:\Apps\tool.exe)"},
      {"a quoted element 0 ends at its closing quote", plain, uR"("C:\x y\tool" a)",
       uR"(C:\Apps\tool.exe a)"},
      {"a module path with a space is quoted", spaced, u"tool x", uR"("C:\My Apps\tool.exe" x)"},
      {"runs of spaces and tabs stay as they are", plain, u"tool  a    b\t\tc \t ",
       u"C:\\Apps\\tool.exe  a    b\t\tc \t "},
      {"doubled quotes are not reread", plain, uR"(tool "x""y" z "")",
       uR"(C:\Apps\tool.exe "x""y" z "")"},
      {"empty arguments stay empty arguments", plain, uR"(tool "" "" x)",
       uR"(C:\Apps\tool.exe "" "" x)"},
      {"trailing backslashes, quoted or not", plain, uR"(tool C:\dir\ "C:\a b\\" x\\\)",
       uR"(C:\Apps\tool.exe C:\dir\ "C:\a b\\" x\\\)"},
      {"escaped quotes stay escaped", plain, uR"(tool a\"b "c\"d" \\")",
       uR"(C:\Apps\tool.exe a\"b "c\"d" \\")"},
      {"non-ASCII text", plain, u"tool \u6587\u4EF6 \"\u00FCber alles\"",
       u"C:\\Apps\\tool.exe \u6587\u4EF6 \"\u00FCber alles\""},
      {"a line feed does not end an unquoted element 0", plain, u"to\nol x",
       u"C:\\Apps\\tool.exe x"},
      {"a line that starts with a space has an empty element 0", plain, u"  a b",
       u"C:\\Apps\\tool.exe  a b"},
      {"an unclosed quote makes the whole line element 0", plain, uR"("C:\x y\tool a)",
       uR"(C:\Apps\tool.exe)"},
      {"text glued to a quoted element 0 stays glued, behind a quoted module path", plain,
       uR"("C:\a.exe"x  y)", uR"("C:\Apps\tool.exe"x  y)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::u16string child = build(c.module_path, c.command_line);
    EXPECT_EQ(fake::utf8(child), fake::utf8(c.expected));
    // Whatever the splitter makes of the launcher's arguments, it makes the same of the child's.
    std::vector<std::u16string> given = split_command_line(c.command_line);
    // An empty command line also has to split into one element here, because the child's line
    // always has the module path.
    std::vector<std::u16string> received = split_command_line(child);
    // Stops the test on a mismatch, which keeps the indexes in the loop below within both lists.
    ASSERT_EQ(received.size(), given.size());
    EXPECT_EQ(received[0], c.module_path);
    // Starts at 1 because element 0 is replaced on purpose.
    for (size_t i = 1; i < given.size(); ++i) EXPECT_EQ(received[i], given[i]) << i;
  }
}

TEST_F(ChildCommandLine, FixedArgumentsComeAfterElementZeroAndBeforeTheUsersArguments) {
  const std::u16string target = u"C:\\Users\\u\\AppData\\Local\\Prod";
  struct Case {
    const char* what;
    std::vector<std::u16string> fixed;
    std::u16string target_directory;
    std::u16string command_line;  // what the launcher was given
    std::u16string expected;      // what the child is given
  };
  // The keyword is expanded before the need for quotes is judged: {TARGET_DIR}\app\index.js has no
  // space, but C:\My T brings one in. Only the exact keyword between its own braces is replaced,
  // so {{TARGET_DIR}} becomes {C:\T} with the outer pair kept. In a\"b the one backslash before
  // the quote becomes two, and a third escapes the quote. Text glued to element 0 would join the
  // last fixed argument, hence the added space.
  const Case cases[] = {
      {"a script in the target directory and a spaced argument",
       {uR"({TARGET_DIR}\data\x.txt)", u"two words"}, target, u"tool a  b",
       uR"(C:\Apps\tool.exe C:\Users\u\AppData\Local\Prod\data\x.txt "two words" a  b)"},
      {"no user arguments", {u"-jar", u"app.jar"}, target, u"tool",
       uR"(C:\Apps\tool.exe -jar app.jar)"},
      {"the keyword in any letter case, more than once",
       {u"{target_dir}", u"x{Target_Dir}y{tArGeT_dIr}z"}, u"C:\\T", u"tool",
       uR"(C:\Apps\tool.exe C:\T xC:\TyC:\Tz)"},
      {"a target directory with a space makes the argument quoted",
       {uR"({TARGET_DIR}\app\index.js)"}, u"C:\\My T", u"tool --flag",
       uR"(C:\Apps\tool.exe "C:\My T\app\index.js" --flag)"},
      {"a trailing backslash before the closing quote is doubled", {u"{TARGET_DIR}\\"},
       u"C:\\My T", u"tool", uR"(C:\Apps\tool.exe "C:\My T\\")"},
      {"other braces are copied as they stand",
       {u"{OTHER}", u"{TARGET_DIR", u"}{", u"{{TARGET_DIR}}", u"{TARGET_DIRX}"}, u"C:\\T",
       u"tool", uR"(C:\Apps\tool.exe {OTHER} {TARGET_DIR }{ {C:\T} {TARGET_DIRX})"},
      {"an empty fixed argument is a pair of quotes", {u"", u"x"}, target, u"tool y",
       uR"(C:\Apps\tool.exe "" x y)"},
      {"quotes and backslashes by the quoting rule", {uR"(say "hi")", uR"(a\"b)"}, target,
       u"tool", uR"(C:\Apps\tool.exe "say \"hi\"" "a\\\"b")"},
      {"the user's arguments still pass unchanged", {u"f"}, target,
       uR"("C:\x y\tool.exe"  "x""y"  "")", uR"(C:\Apps\tool.exe f  "x""y"  "")"},
      {"text glued to a quoted element 0 gets a space behind the fixed arguments",
       {u"two words"}, target, uR"("C:\a.exe"x y)", uR"(C:\Apps\tool.exe "two words" x y)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    use_fixed_arguments(c.fixed);
    // The directory is filled before build(), which passes its text on for the expansion.
    wide_copy(target_directory, c.target_directory.c_str());
    std::u16string child = build(u"C:\\Apps\\tool.exe", c.command_line);
    EXPECT_EQ(fake::utf8(child), fake::utf8(c.expected));
    // The child's splitter gives element 0, each fixed argument as expanded, then the launcher's
    // own arguments.
    std::vector<std::u16string> expected = split_command_line(c.command_line);
    expected[0] = u"C:\\Apps\\tool.exe";
    // The fixed arguments as expanded are taken from the row's expected text, at positions 1 to
    // the number of fixed ones. In the first row that puts the x.txt path and "two words" between
    // element 0 and the user's a and b.
    std::vector<std::u16string> fixed = split_command_line(c.expected);
    expected.insert(expected.begin() + 1, fixed.begin() + 1,
                    fixed.begin() + 1 + static_cast<long>(c.fixed.size()));
    EXPECT_EQ(split_command_line(child), expected);
  }
}

TEST_F(ChildCommandLine, FixedArgumentsCountTowardsTheLimit) {
  // Element 0 (16 units), a space, 32749 units of fixed argument and " x": 32768 units.
  wide_copy(target_directory, u"C:\\T");
  // The keyword expands to the 4 units of C:\T, so 32749 - 4 times 'y' make the argument 32749
  // units long. The limit has to be applied to the expanded text.
  use_fixed_arguments({u"{TARGET_DIR}" + std::u16string(32749 - 4, u'y')});
  fake::machine().command_line = u"tool x";
  fake::fail("create_process", fake::error::file_not_found);
  ProcessEnd end = run_until_end(
      [&] { launched_test_child(u"C:\\t\\child.exe", target_directory.text, u"tool"); });
  EXPECT_TRUE(end.aborted) << describe(end);
  // The abort leaves no message on either stream.
  EXPECT_EQ(end.out + end.err, "");

  // A new process also drops the launch failure set above, since this second launch has to
  // succeed.
  SetUp();
  wide_copy(target_directory, u"C:\\T");
  use_fixed_arguments({u"{TARGET_DIR}" + std::u16string(32749 - 4, u'y')});
  // The space after "tool" is copied as well: 16 + 1 + 32749 + 1 = 32767 units, which still fits.
  fake::machine().command_line = u"tool ";
  launched_test_child(u"C:\\t\\child.exe", target_directory.text, u"tool");
  ASSERT_EQ(fake::machine().launches.size(), 1u);
  EXPECT_EQ(fake::machine().launches[0].command_line.size(), 32767u);
}

TEST_F(ChildCommandLine, QuotesAnArgumentSoTheSplitterGivesItBack) {
  struct Case {
    const char* what;
    std::u16string argument;
    std::u16string expected;
  };
  const Case cases[] = {
      {"a lone double quote becomes four characters", u"\"", uR"("\"")"},
      {"a space and three trailing backslashes give six before the closing quote",
       uR"(a b\\\)", uR"("a b\\\\\\")"},
      {"two backslashes before a quote become five and the quote", uR"(a \\"b)",
       uR"("a \\\\\"b")"},
      {"backslashes before ordinary characters stay as they are", uR"(a\b c\\\d)",
       uR"("a\b c\\\d")"},
      {"quotes inside a spaced argument", u"say \"hi\"", uR"("say \"hi\"")"},
      {"a tab is quoted and kept", u"a\tb", u"\"a\tb\""},
      {"a line feed is quoted and kept", u"a\nb", u"\"a\nb\""},
      {"a vertical tab is quoted and kept", u"\vb", u"\"\vb\""},
      {"no quoting character: copied unchanged, trailing backslash and all", uR"(C:\dir\)",
       uR"(C:\dir\)"},
      {"backslashes alone are copied unchanged", uR"(a\\\b)", uR"(a\\\b)"},
      {"non-ASCII text is copied unchanged", u"\u6587\u4EF6\u00E9", u"\u6587\u4EF6\u00E9"},
      {"an empty argument is a pair of quotes", u"", uR"("")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fake::utf8(written(c.argument)), fake::utf8(c.expected));
  }
}

// The other tests use this splitter to judge the launcher's output, so its own results are pinned
// to fixed values first.
TEST_F(ChildCommandLine, TheSplitterFollowsTheDocumentedRules) {
  struct Case {
    std::u16string line;
    std::vector<std::u16string> expected;
  };
  // Three backslashes and a quote give one backslash and a literal quote; four give two, and the
  // quote then opens a quoted part. Quotes may open in the middle of an argument, so d"e f"g is
  // the single argument de fg. Element 0 has its own rules: it ends at its closing quote even with
  // x glued on, and its backslashes are plain text.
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

TEST_F(ChildCommandLine, QuotedArgumentsSplitBackToThemselves) {
  // These lists put quotes, backslashes and blanks next to each other and at the ends, where a
  // wrong count would move a boundary. Three empty arguments must come back as three, and an empty
  // list leaves "tool" alone.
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
  for (const auto& arguments : vectors) {
    // A plain element 0 goes first, since the splitter reads that position by other rules than the
    // arguments being tested.
    std::u16string line = u"tool";
    // written() reuses one buffer, so each result is added to the line before the next call.
    for (const auto& argument : arguments) line += u" " + written(argument);
    SCOPED_TRACE(fake::utf8(line));
    std::vector<std::u16string> expected = {u"tool"};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    EXPECT_EQ(split_command_line(line), expected);
  }
}

TEST_F(ChildCommandLine, TheModulePathIsReadOnceAndKept) {
  EXPECT_EQ(std::u16string(own_module_path()), u"C:\\Apps\\tool.exe");
  // A second read would return this path; build() has to reset own_process for the same reason.
  fake::machine().module_path = u"D:\\other.exe";
  EXPECT_EQ(std::u16string(own_module_path()), u"C:\\Apps\\tool.exe");
  EXPECT_EQ(fake::calls_starting_with("module_file_name").size(), 1u);
}

// The build has no element 0 to write without the module path, so it aborts. The launcher
// directory, by contrast, just comes out empty when the same read fails.
TEST_F(ChildCommandLine, AModulePathThatCannotBeReadEndsTheProcessAbnormally) {
  fake::machine().module_path_available = false;
  ProcessEnd end = run_until_end([&] {
    build_child_command_line(test_product(), target_directory.text,
                             test_run().work.child_start.command_line);
  });
  EXPECT_TRUE(end.aborted) << describe(end);
  EXPECT_EQ(end.out + end.err, "");
}

// The module path "C:\Apps\tool.exe" (16 units) and a space leave 32750 units for the rest.
TEST_F(ChildCommandLine, ALineOfExactly32767CharactersIsLaunchedAndOneMoreIsNot) {
  // The 17 units are the module path and the space after it. The launcher's own "tool" does not
  // count, because it is replaced.
  const size_t longest_argument = 32767 - 17;
  fake::machine().command_line = u"tool " + std::u16string(longest_argument, u'x');
  launched_test_child(u"C:\\t\\child.exe", target_directory.text, u"tool");
  ASSERT_EQ(fake::machine().launches.size(), 1u);
  EXPECT_EQ(fake::machine().launches[0].command_line.size(), 32767u);

  // Starts over, so that neither the launch recorded above nor its line carries into the second
  // half.
  SetUp();
  fake::machine().command_line = u"tool " + std::u16string(longest_argument + 1, u'x');
  // A launch that was reached would fail and report it; the abort must come first.
  fake::fail("create_process", fake::error::file_not_found);
  ProcessEnd end = run_until_end(
      [&] { launched_test_child(u"C:\\t\\child.exe", target_directory.text, u"tool"); });
  EXPECT_TRUE(end.aborted) << describe(end);
  EXPECT_EQ(end.out + end.err, "");
}

}  // namespace
