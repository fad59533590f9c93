/*
 * Checks which paths system_path hands on untouched and which it rewrites into the extended form.
 * Where nothing may change, the tests compare pointers, so even an equal copy fails; where a
 * rewrite is due, they compare the text. Generated paths put the lengths exactly on either side of
 * the limit, 247 and 248 units, and at 4095.
 */
#include "common/system_path.h"

#include <gtest/gtest.h>

#include <string>

#include "fake/fake.h"

namespace {

// A path of exactly `length` units: `start`, then parts of "p" characters.
std::u16string path_of_length(const std::u16string& start, size_t length) {
  // `length` must be at least the size of `start`, or the subtraction below wraps. For "C:\" and
  // 248 the path grows to 104 and 205 units, then takes 43 more.
  std::u16string path = start;
  while (path.size() + 101 < length) path += std::u16string(100, u'p') + u"\\";
  // The loop stops while at least one unit is still to come, so a path longer than its start ends
  // in "p", not in a separator.
  return path + std::u16string(length - path.size(), u'p');
}

// The result may point into `out`, so it is turned into a string of its own before the buffer goes
// away.
std::string handed(const std::u16string& path) {
  SystemPathBuffer out;
  return fake::utf8(system_path(path.c_str(), out));
}

TEST(SystemPath, ShortPathsAreHandedOnAsTheyAre) {
  for (const std::u16string& path :
       {std::u16string(u"C:\\Users\\u\\a.exe"), std::u16string(u"C:/Users/u/../a.exe"),
        std::u16string(u"\\\\server\\share\\a.exe"), std::u16string(u"relative\\a.exe"),
        std::u16string(u""), path_of_length(u"C:\\", 247), path_of_length(u"\\\\s\\sh\\", 247)}) {
    SCOPED_TRACE(fake::utf8(path));
    SystemPathBuffer out;
    EXPECT_EQ(system_path(path.c_str(), out), path.c_str());  // the same text, not a copy
  }
}

TEST(SystemPath, LongDrivePathsAndSharesGetTheExtendedForm) {
  // Long enough by itself to pass the limit behind any prefix, and free of dots and a final
  // separator, so it must come through each rewrite unchanged.
  const std::u16string tail = path_of_length(u"", 250);
  struct Case {
    const char* what;
    std::u16string path;
    std::u16string expected;
  };
  // The length that counts is the one before parts are resolved: the path that shrinks to its root
  // has 256 units going in and still gets the prefix. In the '..' case, b, c and a are taken away
  // in that order, which leaves only x.
  const Case cases[] = {
      {"248 units, the first that needs it", path_of_length(u"C:\\", 248),
       u"\\\\?\\" + path_of_length(u"C:\\", 248)},
      {"259 units", path_of_length(u"C:\\", 259), u"\\\\?\\" + path_of_length(u"C:\\", 259)},
      {"260 units", path_of_length(u"C:\\", 260), u"\\\\?\\" + path_of_length(u"C:\\", 260)},
      {"261 units", path_of_length(u"D:\\", 261), u"\\\\?\\" + path_of_length(u"D:\\", 261)},
      {"a lower-case drive", u"z:\\" + tail, u"\\\\?\\z:\\" + tail},
      {"a share", u"\\\\srv\\data\\" + tail, u"\\\\?\\UNC\\srv\\data\\" + tail},
      {"a share named with forward slashes", u"//srv/data/" + tail,
       u"\\\\?\\UNC\\srv\\data\\" + tail},
      {"forward slashes and doubled separators", u"C:/a//b\\\\/" + tail,
       u"\\\\?\\C:\\a\\b\\" + tail},
      {"'.' parts are dropped", u"C:\\.\\a\\.\\" + tail + u"\\.", u"\\\\?\\C:\\a\\" + tail},
      {"'..' takes the part before it", u"C:\\a\\b\\..\\c\\..\\..\\x\\" + tail,
       u"\\\\?\\C:\\x\\" + tail},
      {"'..' never climbs above the drive", u"C:\\..\\..\\" + tail, u"\\\\?\\C:\\" + tail},
      {"'..' never climbs above the share", u"\\\\srv\\data\\..\\..\\" + tail,
       u"\\\\?\\UNC\\srv\\data\\" + tail},
      {"a trailing separator goes", u"C:\\" + tail + u"\\", u"\\\\?\\C:\\" + tail},
      {"everything resolved away leaves the root", u"C:\\" + std::u16string(250, u'p') + u"\\..",
       u"\\\\?\\C:\\"},
      {"three dots are a name", u"C:\\...\\" + tail, u"\\\\?\\C:\\...\\" + tail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(handed(c.path), fake::utf8(c.expected));
  }
}

TEST(SystemPath, PathsNoFormCanHelpAreHandedOnAsTheyAre) {
  const std::u16string tail = path_of_length(u"", 300);
  for (const std::u16string& path :
       {u"\\\\?\\C:\\" + tail, u"\\\\?\\UNC\\srv\\data\\" + tail, u"\\\\.\\pipe\\" + tail,
        u"relative\\" + tail, u"\\rooted\\" + tail, u"C:" + tail, u"\\\\srv" + std::u16string(300, u's'),
        u"\\\\\\" + tail}) {
    SCOPED_TRACE(fake::utf8(path.substr(0, 20)));
    // All of these are over the limit, so the form of the path alone must keep it as it is: a
    // prefix already there, no full drive root, or no complete server and share.
    SystemPathBuffer out;
    EXPECT_EQ(system_path(path.c_str(), out), path.c_str());
  }
}

TEST(SystemPath, TheLongestPathsFitTheBuffer) {
  // A 4095-unit share path is six units longer in the extended form.
  const std::u16string share = path_of_length(u"\\\\srv\\data\\", 4095);
  // One of the two leading backslashes is dropped and the other follows "UNC": 7 + 4094 = 4101
  // units, against 4099 for the drive path below.
  EXPECT_EQ(handed(share), "\\\\?\\UNC" + fake::utf8(share.substr(1)));
  const std::u16string drive = path_of_length(u"C:\\", 4095);
  EXPECT_EQ(handed(drive), "\\\\?\\" + fake::utf8(drive));
}

}  // namespace
