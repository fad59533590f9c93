/*
 * Checks the environment helpers against the fake platform: which values read as nothing, how a
 * write sets or deletes a variable, and how long a name may be. Each test resets the fake first,
 * so no variable carries over from another. The name limit is tested through run_until_end, which
 * reports an abort instead of letting it end the test run.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/environment.h"
#include "fake/fake.h"
#include "support/process_end.h"

namespace {

// Takes ownership of the value and frees it after copying. Null becomes a visible text, so it
// cannot be confused with an empty string.
std::u16string read_and_free(char16_t* value) {
  std::u16string copy = value == nullptr ? u"(nothing)" : value;
  std::free(value);
  return copy;
}

TEST(Environment, UnsetAndEmptyReadAlikeAndLongValuesReadWhole) {
  fake::reset();
  std::u16string empty = u"";
  std::u16string longest(32767, u'v');
  // One unit over the longest readable value: it reads as nothing, not as a shortened value.
  std::u16string too_long(32768, u'v');
  fake::set_env(u"EMPTY", &empty);
  fake::set_env(u"LONGEST", &longest);
  fake::set_env(u"TOO_LONG", &too_long);

  EXPECT_EQ(read_and_free(env_read("UNSET")), u"(nothing)");
  EXPECT_EQ(read_and_free(env_read("EMPTY")), u"(nothing)");
  EXPECT_EQ(read_and_free(env_read("LONGEST")), longest);
  EXPECT_EQ(read_and_free(env_read("TOO_LONG")), u"(nothing)");
  EXPECT_EQ(read_and_free(env_read_wide(u"LONGEST")), longest);
}

TEST(Environment, WriteSetsAndNullDeletes) {
  fake::reset();
  EXPECT_TRUE(env_write("SKORVA_ONEFILE_DIRECTORY", u"C:\\Apps"));
  ASSERT_NE(fake::get_env(u"SKORVA_ONEFILE_DIRECTORY"), nullptr);
  EXPECT_EQ(*fake::get_env(u"SKORVA_ONEFILE_DIRECTORY"), u"C:\\Apps");

  env_write("SKORVA_ONEFILE_DIRECTORY", nullptr);
  EXPECT_EQ(fake::get_env(u"SKORVA_ONEFILE_DIRECTORY"), nullptr);
  env_write("NEVER_SET", nullptr);  // deleting what is not there changes nothing
  EXPECT_EQ(fake::get_env(u"NEVER_SET"), nullptr);
}

TEST(Environment, NamesUpTo39BytesFitAndLongerOnesAbort) {
  fake::reset();
  std::string fits(39, 'N');
  std::string too_long(40, 'N');
  ProcessEnd ok = run_until_end([&] {
    env_write(fits.c_str(), u"1");
    std::free(env_read(fits.c_str()));
  });
  EXPECT_TRUE(ok.returned) << describe(ok);
  for (int reading = 0; reading < 2; ++reading) {
    ProcessEnd end = run_until_end([&] {
      if (reading) {
        env_read(too_long.c_str());
      } else {
        env_write(too_long.c_str(), u"1");
      }
    });
    EXPECT_TRUE(end.aborted) << describe(end);
  }
}

}  // namespace
