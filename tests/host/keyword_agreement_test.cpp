// The packer refuses a product whose template or fixed argument names a keyword that the launcher
// would not expand, and must accept every one it would. Both read the text through one grammar and
// one table; these tests hold them to what the launcher does over the fake machine, not to the
// table's own words, and pin the set the launcher expands to the keywords the README documents.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "child/command_line.h"
#include "packer/payload/directory_packer.h"
#include "packer/product/builder.h"
#include "packer/product/fixed_arguments.h"
#include "fake/fake.h"
#include "support/process_state.h"
#include "support/test_product.h"
#include "target_dir/template.h"

namespace {

// The template keywords that the README promises, as it spells them.
const std::set<std::string> documented = {
    "TEMP",    "PROGRAM", "PROGRAM_BASE", "PROGRAM_DIR",     "PID",    "HOME",    "CACHE_DIR",
    "COMPANY", "PRODUCT", "VERSION",      "FILE_VERSION", "PRODUCT_VERSION", "RANDOM", "TIME_US",
    "TIME"};

std::string lower(std::string text) {
  for (char& c : text) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return text;
}

// Every documented name and its near misses: other letter case, a unit more or less, blanks,
// a letter that only Unicode case folding would match, and names that are keywords elsewhere.
std::vector<std::string> candidates(const std::vector<std::string>& names) {
  std::vector<std::string> all = {"",          " ",        "TARGET_DIR", "DIR",
                                  "PROGRAM_",  "_TIME",    "TEMPORARY",  "T\xc4\xb0ME",
                                  "HOME\\x",   "CACHE-DIR", std::string(1100, 'A')};
  for (const std::string& name : names) {
    std::string mixed = lower(name);
    mixed[0] = name[0];
    all.insert(all.end(), {name, lower(name), mixed, name + "X", name.substr(0, name.size() - 1),
                           "X" + name, name + " ", " " + name, name.substr(1)});
  }
  return all;
}

bool packer_accepts_template(const std::string& text) {
  try {
    packer::check_template(text);
    return true;
  } catch (const packer::PackError&) {
    return false;
  }
}

class KeywordAgreement : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    forget_process_state();
    reset_test_product();
  }
  void TearDown() override { reset_test_product(); }

  static bool launcher_expands_template(const std::u16string& text) {
    static PathBuffer output;
    return expand_template(output.text, text.c_str(), output.capacity, test_product());
  }
};

TEST_F(KeywordAgreement, ThePackerAcceptsExactlyTheTemplateKeywordsThatTheLauncherExpands) {
  std::set<std::string> expanded;
  for (const std::string& keyword :
       candidates(std::vector<std::string>(documented.begin(), documented.end()))) {
    SCOPED_TRACE("{" + keyword + "}");
    SetUp();
    bool expands = launcher_expands_template(u"{" + fake::utf16(keyword) + u"}");
    EXPECT_EQ(packer_accepts_template("{" + keyword + "}"), expands);
    std::string upper = keyword;
    for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    if (expands) expanded.insert(upper);
  }
  EXPECT_EQ(expanded, documented);
}

// The grammar around the keywords: the packer never accepts what the launcher would refuse, and
// refuses the one thing the launcher lets pass, a keyword left open at the end (dropped there).
TEST_F(KeywordAgreement, ThePackerReadsTheBracesAsTheLauncherDoes) {
  struct Case {
    const char* text;
    bool launcher_expands;
    bool packer_accepts;
  };
  const Case cases[] = {
      {"{AB{HOME}", true, true},         // a new "{" starts over
      {"{HOME{AB}", false, false},       // ... and drops what came before it
      {"a}b{HOME}}", true, true},        // a "}" outside a keyword is dropped
      {"{HOME}{}", false, false},        // the empty keyword is none
      {"{HOME}{NOPE", true, false},      // left open: dropped by the launcher, refused here
      {"{home}\\{Cache_Dir}", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SetUp();
    EXPECT_EQ(launcher_expands_template(fake::utf16(c.text)), c.launcher_expands);
    EXPECT_EQ(packer_accepts_template(c.text), c.packer_accepts);
  }
}

// {ENV:NAME}: every name below is set on the machine, so the launcher expands exactly those whose
// form it takes, and the packer must accept exactly those.
TEST_F(KeywordAgreement, ThePackerAcceptsExactlyTheEnvironmentNamesThatTheLauncherExpands) {
  const std::string longest(1019, 'N');
  struct Case {
    std::string name;
    bool expands;
  };
  const Case cases[] = {
      {"MYAPP_CACHE", true}, {"myapp_cache", true}, {"_1", true},       {"9", true},
      {longest, true},       {longest + "N", false}, {"", false},       {"A-B", false},
      {" A", false},         {"A ", false},          {"A:B", false},    {"A.B", false},
      {"%A%", false},        {"A\\B", false},      {"\xc3\x84", false}, {"\xc4\xb0", false},
  };
  const char* const prefixes[] = {"ENV:", "env:", "Env:"};
  for (const Case& c : cases) {
    for (const char* prefix : prefixes) {
      const std::string keyword = "{" + std::string(prefix) + c.name + "}";
      SCOPED_TRACE(keyword.substr(0, 40));
      SetUp();
      const std::u16string value = u"D:\\x";
      fake::set_env(fake::utf16(c.name), &value);
      EXPECT_EQ(launcher_expands_template(fake::utf16(keyword)), c.expands);
      EXPECT_EQ(packer_accepts_template(keyword), c.expands);
    }
  }
}

TEST_F(KeywordAgreement, ThePackerAcceptsInAFixedArgumentExactlyTheKeywordThatTheLauncherExpands) {
  static CommandLine argument;
  std::set<std::string> expanded;
  for (const std::string& keyword : candidates({"TARGET_DIR", "CACHE_DIR"})) {
    SCOPED_TRACE("{" + keyword + "}");
    expand_fixed_argument((u"{" + fake::utf16(keyword) + u"}").c_str(), u"C:\\T", argument);
    bool expands = std::u16string(argument.text) == u"C:\\T";
    EXPECT_EQ(packer::fixed_argument_problem("{" + keyword + "}").empty(), expands);
    if (expands) expanded.insert(lower(keyword));
  }
  EXPECT_EQ(expanded, std::set<std::string>{"target_dir"});
}

}  // namespace
