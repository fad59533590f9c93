/*
 * Runs the UTF-8 and UTF-16 conversions over a table of matching texts, in both directions and
 * with lone surrogates first kept, then refused. A second table holds bytes that must fail to
 * decode in either mode. The last test reaches the conversion through the fake machine, by setting
 * an environment variable and reading the logged call.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "common/utf.h"
#include "platform/environment.h"
#include "fake/fake.h"

namespace {

using utf::LoneSurrogates;

struct Pair {
  const char* what;
  std::string utf8;
  std::u16string utf16;
  bool lone_surrogate;  // refused in strict mode, carried through otherwise
};

// A lone surrogate is encoded like any other three-byte value: D800 becomes ED A0 80. The last row
// stays two separate units, because only a high surrogate followed by a low one forms a pair.
const Pair pairs[] = {
    {"empty", "", u"", false},
    {"ASCII", "app.exe", u"app.exe", false},
    {"two, three and four bytes", "a\xc3\xa9\xe6\x96\x87\xf0\x9f\x98\x80",
     u"a\u00e9\u6587\U0001F600", false},
    {"highest value", "\xf4\x8f\xbf\xbf", u"\xDBFF\xDFFF", false},
    {"lone high surrogate", "\xed\xa0\x80", std::u16string(1, u'\xD800'), true},
    {"lone low surrogate", "\xed\xbf\xbf", std::u16string(1, u'\xDFFF'), true},
    {"high surrogate before a letter", "\xed\xaf\xbfx", std::u16string(1, u'\xDBFF') + u"x",
     true},
    {"low before high", "\xed\xb0\x80\xed\xa0\x80", std::u16string{u'\xDC00', u'\xD800'}, true},
};

TEST(TextConversions, BothWaysInEitherMode) {
  for (const Pair& pair : pairs) {
    std::u16string units;
    std::string bytes;
    EXPECT_TRUE(utf::to_utf16(pair.utf8, &units, LoneSurrogates::kept)) << pair.what;
    EXPECT_TRUE(units == pair.utf16) << pair.what;
    EXPECT_TRUE(utf::to_utf8(pair.utf16, &bytes, LoneSurrogates::kept)) << pair.what;
    EXPECT_EQ(bytes, pair.utf8) << pair.what;

    // The outputs still hold the text from the first round, so a conversion that appended instead
    // of replacing would fail the comparisons below. After a refusal only the return value is
    // checked.
    bool strict_to_utf16 = utf::to_utf16(pair.utf8, &units, LoneSurrogates::refused);
    bool strict_to_utf8 = utf::to_utf8(pair.utf16, &bytes, LoneSurrogates::refused);
    EXPECT_EQ(strict_to_utf16, !pair.lone_surrogate) << pair.what;
    EXPECT_EQ(strict_to_utf8, !pair.lone_surrogate) << pair.what;
    if (!pair.lone_surrogate) {
      EXPECT_TRUE(units == pair.utf16) << pair.what;
      EXPECT_EQ(bytes, pair.utf8) << pair.what;
    }
  }
}

TEST(TextConversions, MalformedUtf8IsRefusedInEitherMode) {
  // The overlong forms carry values that fit fewer bytes: C0 AF and E0 80 AF both spell 2F, and F0
  // 8F BF BF spells FFFF. F4 90 80 80 would be 110000, one past the highest code point.
  const char* const malformed[] = {
      "\x80",              // continuation byte first
      "\xc0\xaf",          // overlong two bytes
      "\xe0\x80\xaf",      // overlong three bytes
      "\xf0\x8f\xbf\xbf",  // overlong four bytes
      "\xf4\x90\x80\x80",  // beyond U+10FFFF
      "\xe6\x96",          // cut short
      "a\xc3",             // cut short at the end
      "\xc3x",             // a letter where a continuation byte belongs
      "\xff",              // no lead byte
      "\xf8\x88\x80\x80\x80",  // five bytes
  };
  for (const char* bad : malformed) {
    std::u16string units;
    EXPECT_FALSE(utf::to_utf16(bad, &units, LoneSurrogates::kept)) << bad;
    EXPECT_FALSE(utf::to_utf16(bad, &units, LoneSurrogates::refused)) << bad;
  }
}

// The fake machine logs whatever the launcher hands a platform call, lone surrogates included.
TEST(TextConversions, TheFakeLogsLoneSurrogates) {
  fake::reset();
  std::u16string name = u"NAME" + std::u16string(1, u'\xD800');
  ASSERT_TRUE(platform::set_environment_variable(name.c_str(), u"v"));
  EXPECT_EQ(fake::calls_starting_with("set_environment_variable"),
            std::vector<std::string>{"set_environment_variable NAME\xed\xa0\x80"});
  // Malformed bytes make this helper throw, where the conversions above return false.
  EXPECT_THROW(fake::utf16("\xc3"), std::invalid_argument);
}

}  // namespace
