/*
 * Runs packer::fixed_argument_problem over a table of texts and compares the reason it returns: an
 * accepted text must give an empty reason, a refused one a reason that contains the row's words.
 */
#include <gtest/gtest.h>

#include <string>

#include "packer/product/fixed_arguments.h"

namespace {

TEST(FixedArgumentText, OnlyTheTargetDirectoryKeywordWithBalancedBraces) {
  struct Case {
    std::string text;
    std::string problem;  // a part of the reason; "" when the text is accepted
  };
  // The quoted keyword runs from its '{' to where the fault shows: for "{TARGET{_DIR}" that is
  // '{TARGET', up to the second '{'.
  const Case cases[] = {
      {"", ""},
      {"two words", ""},
      {"{TARGET_DIR}\\app\\index.js", ""},
      {"{target_dir}", ""},
      {"x{Target_Dir}y{tArGeT_dIr}z", ""},
      {"-Dhome=\"{TARGET_DIR}\"", ""},
      {"\xc3\xa9t\xc3\xa9 {TARGET_DIR}", ""},
      {"{CACHE_DIR}\\x", "the keyword '{CACHE_DIR}' is not {TARGET_DIR}"},
      {"{TARGET_DIRX}", "the keyword '{TARGET_DIRX}'"},
      {"{ TARGET_DIR}", "the keyword '{ TARGET_DIR}'"},
      {"{}", "the keyword '{}'"},
      {"{TARGET_DIR", "the keyword '{TARGET_DIR' is not closed"},
      {"a{", "the keyword '{' is not closed"},
      {"}", "a '}' closes no keyword"},
      {"{TARGET_DIR}}", "a '}' closes no keyword"},
      {"{{TARGET_DIR}}", "a '{' stands inside the keyword '{'"},
      {"{TARGET{_DIR}", "a '{' stands inside the keyword '{TARGET'"},
      {"bad\xff", "not valid UTF-8"},
      {"\xed\xa0\x80", "not valid UTF-8"},  // an encoded surrogate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string problem = packer::fixed_argument_problem(c.text);
    // An accepted text must give exactly "", so any reason fails the row; a refused one is matched
    // by a part only.
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
  }
}

}  // namespace
