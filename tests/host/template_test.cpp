#include "target_dir/template.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake/fake.h"
#include "support/failure_text.h"
#include "support/process_end.h"
#include "support/process_state.h"
#include "support/test_product.h"

namespace {

constexpr char16_t guard_unit = 0xBEEF;
constexpr size_t guard_units = 8;

struct Expansion {
  bool ok;
  std::u16string text;
};

class TemplateExpansion : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    reset_test_product();
    forget_process_state();  // the module path is read once in a process
  }

  // Expands into a buffer of `capacity` units followed by guard units that must stay untouched.
  Expansion expand(const std::u16string& spec, size_t capacity = 4096) {
    std::vector<char16_t> buffer(capacity + guard_units, guard_unit);
    bool ok = expand_template(buffer.data(), spec.c_str(), capacity, test_product());
    for (size_t i = capacity; i < buffer.size(); ++i) {
      EXPECT_EQ(buffer[i], guard_unit) << "written past the capacity at unit " << i;
    }
    if (capacity == 0) return {ok, u"(no buffer)"};
    size_t length = 0;
    while (length < capacity && buffer[length] != 0) ++length;
    EXPECT_LT(length, capacity) << "the output is not terminated within its capacity";
    return {ok, std::u16string(buffer.data(), length)};
  }

  void set_env(const std::u16string& name, const std::u16string& value) {
    fake::set_env(name, &value);
  }
  std::u16string env(const std::u16string& name) {
    const std::u16string* value = fake::get_env(name);
    return value == nullptr ? u"(unset)" : *value;
  }

  struct Case {
    const char16_t* spec;
    bool ok;
    const char16_t* text;
  };
  void expect_cases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(fake::utf8(c.spec));
      Expansion result = expand(c.spec);
      EXPECT_EQ(result.ok, c.ok);
      EXPECT_EQ(result.text, c.text);
    }
  }
};

TEST_F(TemplateExpansion, Grammar) {
  test_product().company = u"{TEMP}";
  expect_cases({
      {u"", true, u""},
      {u"plain\\text", true, u"plain\\text"},
      {u"{}", false, u""},
      {u"{NOPE}", false, u""},
      {u"ab{NOPE}cd", false, u"ab"},
      {u"{ HOME}", false, u""},
      {u"abc{TEMP", true, u"abc"},
      {u"{HOME}{", true, u"C:\\Users\\u"},
      {u"{AB{HOME}", true, u"C:\\Users\\u"},
      {u"{{HOME}}", true, u"C:\\Users\\u"},
      // A "}" outside a keyword is dropped: braces never reach the output.
      {u"a}b", true, u"ab"},
      {u"}{HOME}", true, u"C:\\Users\\u"},
      // Inserted values are not scanned again.
      {u"[{COMPANY}]", true, u"[{TEMP}]"},
      {u"{CACHE_DIR}\\Brindlemoor\\Quillfeather\\1.20", true,
       u"C:\\Users\\u\\AppData\\Local\\Brindlemoor\\Quillfeather\\1.20"},
  });
}

TEST_F(TemplateExpansion, KeywordsMatchInAnyAsciiLetterCase) {
  fake::machine().module_path = u"C:\\Apps\\tool.exe";
  set_env(u"SKORVA_ONEFILE_PARENT", u"77");
  test_product().company = u"Co";
  test_product().product = u"Pr";
  test_product().version = u"1";
  test_product().file_version = u"2";
  test_product().product_version = u"3";
  set_env(u"SKORVA_ONEFILE_RANDOM", u"rnd");
  set_env(u"SKORVA_ONEFILE_TIME_US", u"000001");
  set_env(u"SKORVA_ONEFILE_START", u"99");
  struct Spelling {
    const char16_t* keyword;
    const char16_t* value;
  };
  const Spelling spellings[] = {
      {u"TEMP", u"C:\\Users\\u\\AppData\\Local\\Temp"},
      {u"PROGRAM", u"C:\\Apps\\tool.exe"},
      {u"PROGRAM_BASE", u"C:\\Apps\\tool"},
      {u"PROGRAM_DIR", u"C:\\Apps"},
      {u"PID", u"77"},
      {u"HOME", u"C:\\Users\\u"},
      {u"CACHE_DIR", u"C:\\Users\\u\\AppData\\Local"},
      {u"COMPANY", u"Co"},
      {u"PRODUCT", u"Pr"},
      {u"VERSION", u"1"},
      {u"FILE_VERSION", u"2"},
      {u"PRODUCT_VERSION", u"3"},
      {u"RANDOM", u"rnd"},
      {u"TIME_US", u"000001"},
      {u"TIME", u"99"},
  };
  for (const Spelling& s : spellings) {
    std::u16string upper = s.keyword;
    std::u16string lower = upper;
    std::u16string mixed = upper;
    for (size_t i = 0; i < upper.size(); ++i) {
      if (upper[i] >= u'A' && upper[i] <= u'Z') {
        lower[i] = static_cast<char16_t>(upper[i] - u'A' + u'a');
        if (i % 2 == 1) mixed[i] = lower[i];
      }
    }
    for (const std::u16string& spelling : {upper, lower, mixed}) {
      SCOPED_TRACE(fake::utf8(spelling));
      Expansion result = expand(u"{" + spelling + u"}");
      EXPECT_TRUE(result.ok);
      EXPECT_EQ(result.text, s.value);
    }
  }
  // Only ASCII letters fold: a dotless capital I (U+0130) is not an I.
  EXPECT_FALSE(expand(u"{T\u0130ME}").ok);
}

TEST_F(TemplateExpansion, LiteralsNeedRoomForThemselvesAndTheTerminator) {
  struct RoomCase {
    const char16_t* spec;
    size_t capacity;
    bool ok;
    const char16_t* text;
  };
  const RoomCase cases[] = {
      {u"abc", 4, true, u"abc"},
      {u"abcd", 4, false, u"abc"},
      {u"", 1, true, u""},
      {u"a", 1, false, u""},
      {u"a", 0, false, u"(no buffer)"},
      // A value that does not fit the room aborts instead (below); an empty one always fits.
      {u"abc{PRODUCT}", 4, true, u"abc"},
  };
  test_product().product = u"";
  for (const RoomCase& c : cases) {
    SCOPED_TRACE(fake::utf8(c.spec) + " in " + std::to_string(c.capacity));
    Expansion result = expand(c.spec, c.capacity);
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.text, c.text);
  }
}

TEST_F(TemplateExpansion, AValueThatDoesNotFitEndsTheProcess) {
  set_env(u"BIG", u"abcdefghij");
  // "Brindlemoor" is 11 units: it needs a capacity of 12.
  ProcessEnd fits = run_until_end([this] {
    Expansion result = expand(u"{COMPANY}", 12);
    if (!result.ok || result.text != u"Brindlemoor") std::_Exit(9);
  });
  EXPECT_TRUE(fits.returned) << describe(fits);

  struct TooLong {
    const char16_t* spec;
    size_t capacity;
  };
  const TooLong cases[] = {
      {u"{COMPANY}", 11},   {u"{PID}", 4},        {u"{TIME}", 18},
      {u"{CACHE_DIR}", 24}, {u"ab{VERSION}", 10}, {u"{ENV:BIG}", 10},
  };
  for (const TooLong& c : cases) {
    SCOPED_TRACE(fake::utf8(c.spec));
    ProcessEnd end = run_until_end([&] {
      std::vector<char16_t> buffer(c.capacity);
      expand_template(buffer.data(), c.spec, buffer.size(), test_product());
    });
    EXPECT_TRUE(end.aborted) << describe(end);
    EXPECT_EQ(end.out + end.err, "");
  }
}

TEST_F(TemplateExpansion, TempAndProgramWriteIntoTheRoomLeftOnly) {
  // The temporary directory is 30 units with its final backslash; the system call needs 31.
  const std::u16string temp = u"C:\\Users\\u\\AppData\\Local\\Temp";
  ASSERT_EQ(fake::machine().temp_directory.size(), 30u);
  EXPECT_EQ(expand(u"{TEMP}", 31).text, temp);
  Expansion no_room = expand(u"ab{TEMP}", 32);
  EXPECT_TRUE(no_room.ok);
  EXPECT_EQ(no_room.text, u"ab");

  // A module path longer than the room is shortened to fit it and used that way.
  fake::machine().module_path = u"C:\\Apps\\tool.exe";
  Expansion shortened = expand(u"ab{PROGRAM}", 10);
  EXPECT_TRUE(shortened.ok);
  EXPECT_EQ(shortened.text, u"abC:\\Apps");
  EXPECT_EQ(expand(u"{PROGRAM}", 17).text, u"C:\\Apps\\tool.exe");
}

TEST_F(TemplateExpansion, TrailingBackslashesGoAfterTempHomeAndCacheDirOnly) {
  fake::machine().profile_directory = u"C:\\";
  fake::machine().local_app_data_directory = u"D:\\Data\\Local\\\\";
  test_product().company = u"Co\\";
  test_product().product = u"";
  expect_cases({
      {u"{HOME}", true, u"C:"},
      {u"{HOME}\\a", true, u"C:\\a"},
      {u"{CACHE_DIR}\\Brindlemoor", true, u"D:\\Data\\Local\\Brindlemoor"},
      {u"{COMPANY}", true, u"Co\\"},
      {u"a\\{PRODUCT}", true, u"a\\"},
  });

  fake::machine().temp_available = false;
  expect_cases({
      // The removal reaches text produced before the keyword, down to the start.
      {u"X\\{TEMP}", true, u"X"},
      {u"X\\\\\\{TEMP}", true, u"X"},
      {u"\\\\{TEMP}", true, u""},
      {u"{TEMP}\\a", true, u"\\a"},
  });
}

TEST_F(TemplateExpansion, ProgramBaseAndProgramDir) {
  struct ProgramCase {
    const char16_t* module_path;
    const char16_t* spec;
    const char16_t* text;
  };
  const ProgramCase cases[] = {
      {u"C:\\Apps\\tool.EXE", u"{PROGRAM_BASE}", u"C:\\Apps\\tool"},
      {u"C:\\Apps\\tool.exe.exe", u"{PROGRAM_BASE}", u"C:\\Apps\\tool.exe"},
      {u"C:\\Apps\\tool.com", u"{PROGRAM_BASE}", u"C:\\Apps\\tool.com"},
      {u".exe", u"{PROGRAM_BASE}", u""},
      // Only the value's own last units are looked at, not what precedes it.
      {u"exe", u".{PROGRAM_BASE}", u".exe"},
      {u"C:\\tool.exe", u"{PROGRAM_DIR}", u"C:"},
      {u"C:\\Apps\\tool.exe", u"{PROGRAM_DIR}\\x", u"C:\\Apps\\x"},
      // Without a backslash of its own the value stays whole; the template's one stays too.
      {u"tool.exe", u"a\\{PROGRAM_DIR}", u"a\\tool.exe"},
      {u"C:\\Apps\\", u"{PROGRAM}", u"C:\\Apps\\"},
  };
  for (const ProgramCase& c : cases) {
    SCOPED_TRACE(fake::utf8(c.module_path) + " " + fake::utf8(c.spec));
    forget_process_state();
    fake::machine().module_path = c.module_path;
    Expansion result = expand(c.spec);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.text, c.text);
  }
}

TEST_F(TemplateExpansion, UnavailableValuesMakeTheExpansionFail) {
  fake::machine().module_path_available = false;
  fake::machine().profile_available = false;
  fake::machine().local_app_data_available = false;
  fake::machine().temp_available = false;
  expect_cases({
      {u"ab{PROGRAM}cd", false, u"ab"},
      {u"ab{PROGRAM_BASE}", false, u"ab"},
      {u"ab{PROGRAM_DIR}", false, u"ab"},
      {u"ab{HOME}", false, u"ab"},
      {u"ab{CACHE_DIR}", false, u"ab"},
      {u"ab{TEMP}cd", true, u"abcd"},
  });
}

// {ENV:NAME} moves the target directory where a machine's policy says. Its value is one or more
// folders, backslashes and ".." included, taken as it stands (the normalisation makes it absolute
// later); unset or empty, the template names no folder and its expansion fails.
TEST_F(TemplateExpansion, EnvironmentVariableKeyword) {
  set_env(u"MYAPP_CACHE", u"D:\\Policy\\Cache");
  set_env(u"TRAILING", u"D:\\Cache\\\\");
  set_env(u"ROOT", u"D:\\");
  set_env(u"RELATIVE", u"..\\cache\\..\\x");
  set_env(u"EMPTY", u"");
  set_env(u"BRACES", u"{TEMP}");
  test_product().version = u"1.0.0.0";
  expect_cases({
      {u"{ENV:MYAPP_CACHE}\\{VERSION}", true, u"D:\\Policy\\Cache\\1.0.0.0"},
      // The keyword in any letter case; the variable's name as Windows reads it, in any case too.
      {u"{env:myapp_cache}", true, u"D:\\Policy\\Cache"},
      {u"{Env:MyApp_Cache}", true, u"D:\\Policy\\Cache"},
      // Trailing backslashes go, as after the system's folders: never a doubled one.
      {u"{ENV:TRAILING}\\x", true, u"D:\\Cache\\x"},
      {u"{ENV:ROOT}\\x", true, u"D:\\x"},
      {u"{ENV:RELATIVE}", true, u"..\\cache\\..\\x"},
      // The value is not scanned again.
      {u"{ENV:BRACES}", true, u"{TEMP}"},
      // Unset or empty: the expansion fails after what came before.
      {u"ab{ENV:EMPTY}cd", false, u"ab"},
      {u"ab{ENV:UNSET_HERE}cd", false, u"ab"},
      // A name that breaks the rule names no variable, even one that is set.
      {u"{ENV:}", false, u""},
      {u"{ENV}", false, u""},
      {u"{ENV:MYAPP-CACHE}", false, u""},
      {u"{ENV: MYAPP_CACHE}", false, u""},
      {u"{ENVMYAPP_CACHE}", false, u""},
  });
  // The longest name that fits the keyword limit, and one more.
  const std::u16string longest(1019, u'N');
  set_env(longest, u"L");
  set_env(longest + u"N", u"L");
  EXPECT_EQ(expand(u"{ENV:" + longest + u"}").text, u"L");
  EXPECT_FALSE(expand(u"{ENV:" + longest + u"N}").ok);
  // A value fills the buffer up to its terminator (a longer one ends the process, below).
  set_env(u"BIG", u"abcdefghij");
  EXPECT_EQ(expand(u"{ENV:BIG}", 11).text, u"abcdefghij");
}

TEST_F(TemplateExpansion, PidPrefersThePublishedParentAndChecksItsDigits) {
  fake::machine().process_id = 4242;
  struct PidCase {
    const char16_t* parent;  // nullptr: unset
    bool aborts;
    const char16_t* text;
  };
  const PidCase cases[] = {
      {u"0042", false, u"0042"}, {nullptr, false, u"4242"}, {u"", false, u"4242"},
      {u"12a", true, nullptr},   {u"-1", true, nullptr},
  };
  for (const PidCase& c : cases) {
    SCOPED_TRACE(c.parent == nullptr ? "unset" : fake::utf8(c.parent));
    std::u16string value = c.parent == nullptr ? u"" : c.parent;
    fake::set_env(u"SKORVA_ONEFILE_PARENT", c.parent == nullptr ? nullptr : &value);
    if (c.aborts) {
      ProcessEnd end = run_until_end([this] { expand(u"{PID}"); });
      EXPECT_TRUE(end.aborted) << describe(end);
      EXPECT_EQ(end.out + end.err, "");
    } else {
      Expansion result = expand(u"{PID}");
      EXPECT_TRUE(result.ok);
      EXPECT_EQ(result.text, c.text);
    }
  }
}

TEST(RandomValue, KnownSeedAndSeedMixing) {
  char16_t value[random_value_length + 1];
  random_value_from_seed(1, value);
  EXPECT_EQ(std::u16string(value), u"IQHFT9HQGrI");

  // Every half of the counter and of the address counts, and so does the process id.
  EXPECT_EQ(random_seed(0x0000000100000002LL, 0x0000000400000008ULL, 0x10), 0x1Fu);
  EXPECT_EQ(random_seed(-1, 0, 0), 1u) << "the two halves cancel out: a zero seed becomes 1";
  EXPECT_EQ(random_seed(0, 0, 0), 1u);
  EXPECT_EQ(random_seed(0, 0, 7), 7u);
}

TEST_F(TemplateExpansion, GeneratedValuesArePublishedAndReused) {
  static const std::u16string alphabet =
      u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  fake::machine().filetime = 133000000004567000LL;

  Expansion random = expand(u"{RANDOM}");
  ASSERT_TRUE(random.ok);
  ASSERT_EQ(random.text.size(), 11u);
  for (char16_t unit : random.text) EXPECT_NE(alphabet.find(unit), std::u16string::npos);
  EXPECT_EQ(env(u"SKORVA_ONEFILE_RANDOM"), random.text);

  Expansion time_us = expand(u"{TIME_US}");
  EXPECT_EQ(time_us.text, u"456700");
  EXPECT_EQ(env(u"SKORVA_ONEFILE_TIME_US"), u"456700");
  Expansion time = expand(u"{TIME}");
  EXPECT_EQ(time.text, u"133000000004567000");
  EXPECT_EQ(env(u"SKORVA_ONEFILE_START"), u"133000000004567000");

  // Later expansions see the published values, not new ones.
  fake::machine().filetime = 133000000099999990LL;
  fake::machine().performance_counter += 12345;
  EXPECT_EQ(expand(u"{RANDOM}-{TIME_US}-{TIME}").text, random.text + u"-456700-133000000004567000");

  // A published value is taken as it stands, whatever it holds.
  set_env(u"SKORVA_ONEFILE_RANDOM", u"x");
  set_env(u"SKORVA_ONEFILE_TIME_US", u"not digits");
  set_env(u"SKORVA_ONEFILE_START", u"\\");
  EXPECT_EQ(expand(u"{RANDOM}|{TIME_US}|{TIME}").text, u"x|not digits|\\");
}

TEST_F(TemplateExpansion, TimeUsIsSixDigitsOfTheMicrosecondsWithinTheSecond) {
  struct TimeCase {
    int64_t filetime;
    const char16_t* text;
  };
  const TimeCase cases[] = {
      {133000000000004567LL, u"000456"},  // 0.0004567 s past a whole second
      {133000000000000000LL, u"000000"},
      {133000000009999999LL, u"999999"},
      {9, u"000000"},
  };
  for (const TimeCase& c : cases) {
    SCOPED_TRACE(c.filetime);
    fake::reset();
    fake::machine().filetime = c.filetime;
    EXPECT_EQ(expand(u"{TIME_US}").text, c.text);
    EXPECT_EQ(env(u"SKORVA_ONEFILE_TIME_US"), c.text);
  }
}

TEST_F(TemplateExpansion, AFailedPublicationStillInsertsTheValue) {
  fake::fail("set_environment_variable", fake::error::not_enough_memory);
  fake::machine().filetime = 1234567890LL;
  Expansion result = expand(u"{TIME}.{TIME_US}.{RANDOM}");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.text.substr(0, 18), u"1234567890.456789.");
  EXPECT_EQ(result.text.size(), 18u + 11u);
  EXPECT_EQ(env(u"SKORVA_ONEFILE_RANDOM"), u"(unset)");
}

TEST_F(TemplateExpansion, OverlongKeywordsMatchNothingAndStayInTheirBuffer) {
  const std::u16string at_limit(1023, u'K');
  const std::u16string past_limit(5000, u'K');
  EXPECT_FALSE(expand(u"{" + at_limit + u"}").ok);
  // A long run of characters that ends like a keyword is still no keyword.
  Expansion overlong = expand(u"ab{" + past_limit + u"HOME}");
  EXPECT_FALSE(overlong.ok);
  EXPECT_EQ(overlong.text, u"ab");
  // A new "{" starts over.
  Expansion restarted = expand(u"{" + past_limit + u"{HOME}");
  EXPECT_TRUE(restarted.ok);
  EXPECT_EQ(restarted.text, u"C:\\Users\\u");
  // An unfinished overlong keyword at the end is dropped like any other.
  EXPECT_TRUE(expand(u"a{" + past_limit).ok);
}

TEST_F(TemplateExpansion, NormalisationMakesTheTargetDirectoryAbsolute) {
  static PathBuffer target_directory;
  fake::machine().current_directory = u"C:\\work";
  wide_copy(target_directory, u"C:\\Users\\u\\AppData\\Local\\B");
  EXPECT_TRUE(normalize_target_directory(target_directory));
  EXPECT_EQ(std::u16string(target_directory.text), u"C:\\Users\\u\\AppData\\Local\\B");
  wide_copy(target_directory, u"rel");
  EXPECT_TRUE(normalize_target_directory(target_directory));
  EXPECT_EQ(std::u16string(target_directory.text), u"C:\\work\\rel");

  // "C:\work\" is 8 units: a relative name of 4087 gives a full form of 4095.
  struct EdgeCase {
    std::u16string directory;
    bool fits;
  };
  const EdgeCase cases[] = {
      {std::u16string(4087, u'r'), true},
      {std::u16string(4088, u'r'), false},
      {std::u16string(4095, u'r'), false},
      {u"", false},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.directory.size());
    wide_copy(target_directory, c.directory.c_str());
    EXPECT_EQ(normalize_target_directory(target_directory), c.fits);
    // Made absolute, or left as it was.
    EXPECT_EQ(std::u16string(target_directory.text),
              c.fits ? u"C:\\work\\" + c.directory : c.directory);
  }

  fake::fail("full_path_name", fake::error::path_not_found);
  wide_copy(target_directory, u"C:\\x");
  EXPECT_FALSE(normalize_target_directory(target_directory));
}

// A template may name a folder beside the launcher's own: the target directory is the folder that
// the system resolves "." and ".." to, never a path that climbs through the launcher's folder.
TEST_F(TemplateExpansion, DotComponentsOfTheTargetDirectoryAreResolvedAsTheSystemDoes) {
  struct Case {
    const char16_t* module_path;
    const char16_t* target_template;
    const char16_t* directory;
  };
  const Case cases[] = {
      {u"C:\\Apps\\tool.exe", u"{PROGRAM_DIR}\\..\\cache", u"C:\\cache"},
      {u"C:\\Program Files\\Vendor\\tool.exe", u"{PROGRAM_DIR}\\..\\cache",
       u"C:\\Program Files\\cache"},
      {u"C:\\Apps\\tool.exe", u"{PROGRAM_DIR}\\.\\data\\..\\cache\\", u"C:\\Apps\\cache\\"},
      // ".." never climbs above the drive's root.
      {u"C:\\tool.exe", u"{PROGRAM_DIR}\\..\\..\\cache", u"C:\\cache"},
      {u"C:\\Apps\\tool.exe", u"{PROGRAM_DIR}\\..", u"C:\\"},
      // A relative template is resolved from the current directory, "C:\work".
      {u"C:\\Apps\\tool.exe", u"..\\cache\\.", u"C:\\cache"},
  };
  static PathBuffer target_directory;
  for (const Case& c : cases) {
    SCOPED_TRACE(fake::utf8(c.target_template));
    forget_process_state();
    fake::machine().module_path = c.module_path;
    target_directory.text[0] = 0;
    ASSERT_TRUE(expand_template(target_directory.text, c.target_template,
                                target_directory.capacity, test_product()));
    ASSERT_TRUE(normalize_target_directory(target_directory));
    EXPECT_EQ(fake::utf8(target_directory.text), fake::utf8(c.directory));
  }
}

// A target template whose expansion fails because a folder it names is missing is the template's
// failure, whatever is left to be made absolute (here: nothing at all); and a target directory
// whose absolute form passes its buffer is the bound failure.
TEST_F(TemplateExpansion, AStartWhoseTemplateNamesAMissingFolderEndsWithTheTemplateFailure) {
  struct Case {
    const char16_t* target_template;
    bool local_app_data_available;
    bool profile_available;
  };
  const Case cases[] = {
      {u"{CACHE_DIR}\\Brindlemoor\\Quillfeather\\1.20", false, true},
      {u"{HOME}\\Brindlemoor", true, false},
      {u"C:\\Data\\{CACHE_DIR}", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fake::utf8(c.target_template));
    fake::reset();
    fake::machine().local_app_data_available = c.local_app_data_available;
    fake::machine().profile_available = c.profile_available;
    test_product().target_template = c.target_template;
    uint32_t exit_status = 0;
    EXPECT_EQ(failure_text(run_launcher_as_tool(&exit_status)),
              "template_failed '" + fake::utf8(c.target_template) + "'");
    EXPECT_TRUE(fake::machine().launches.empty());
  }

  fake::reset();
  fake::machine().current_directory = u"C:\\work";
  const std::u16string relative(4088, u'r');
  test_product().target_template = relative.c_str();
  uint32_t exit_status = 0;
  EXPECT_EQ(failure_text(run_launcher_as_tool(&exit_status)), "bound_passed");
  EXPECT_TRUE(fake::calls_starting_with("create_directory").empty());
  reset_test_product();
}

}  // namespace
