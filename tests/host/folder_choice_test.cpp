#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/folder_marker.h"
#include "fake/fake.h"
#include "launcher/run.h"
#include "support/failure_text.h"
#include "support/payload_bytes.h"
#include "support/process_state.h"
#include "support/test_product.h"

namespace {

using payload_test::payload_of;

constexpr uint32_t write_protect = 19;

class FallbackTemplates : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    reset_test_product();
    payload = payload_of({{u"app.exe", "MZ program"}, {u"lib\\core.dll", "core"}});
    use_payload(payload);
  }
  void TearDown() override { reset_test_product(); }

  // The product's templates: the first as the target template, the rest to fall back on.
  void use_templates(const std::vector<std::u16string>& templates) {
    test_product().target_template = (first_template = templates.front()).c_str();
    fallback_texts.clear();
    for (size_t i = 1; i < templates.size(); ++i) fallback_texts += templates[i] + u'\0';
    test_product().fallback_templates = fallback_texts.data();
    test_product().fallback_template_count = static_cast<uint32_t>(templates.size() - 1);
  }

  static void start() {
    uint32_t exit_status = 0;
    EXPECT_EQ(failure_text(run_launcher_as_tool(&exit_status)), "none");
  }
  // A start that is to fail: its failure as failure_text gives it.
  static std::string failing_start() {
    uint32_t exit_status = 0;
    return failure_text(run_launcher_as_tool(&exit_status));
  }

  static std::u16string started_child() {
    const auto& launches = fake::machine().launches;
    return launches.empty() ? u"(none)" : launches.back().application;
  }

  std::string payload;
  std::u16string first_template, fallback_texts;
};

const std::u16string cache = u"C:\\Users\\u\\AppData\\Local";

// The first template gives way, for each reason that says its folder is no place for the files,
// and the product starts from the second, which alone holds its files.
TEST_F(FallbackTemplates, AFolderRefusedForAccessOrOnAReadOnlyMediumGivesWayToTheNext) {
  struct Case {
    const char* what;
    void (*arrange)();
  };
  const Case cases[] = {
      {"the folder above refuses to have a folder made in it",
       [] { fake::fail("create_directory", fake::error::access_denied, u"C:\\Locked"); }},
      {"the folder stands, on a read-only medium",
       [] {
         fake::add_directory(u"C:\\Locked\\1.20.0.0");
         fake::fail("open_folder_file", write_protect, u"C:\\Locked\\1.20.0.0\\.skorva-folder");
       }},
      {"the folder stands, and writing in it is refused",
       [] {
         fake::add_directory(u"C:\\Locked\\1.20.0.0");
         fake::fail("open_folder_file", fake::error::access_denied,
                    u"C:\\Locked\\1.20.0.0\\.skorva-folder");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake::reset();
    use_templates({u"C:\\Locked\\{VERSION}", u"{CACHE_DIR}\\Brindlemoor\\{VERSION}"});
    c.arrange();
    start();
    EXPECT_EQ(started_child(), cache + u"\\Brindlemoor\\1.20.0.0\\app.exe");
    EXPECT_TRUE(fake::exists(cache + u"\\Brindlemoor\\1.20.0.0\\lib\\core.dll"));
    EXPECT_FALSE(fake::exists(u"C:\\Locked\\1.20.0.0\\app.exe"));
  }
}

// {ENV:NAME} unset or empty names no folder on this machine: the next template is tried, and a
// set one is taken at once.
TEST_F(FallbackTemplates, AnUnsetOrEmptyVariableSkipsItsTemplate) {
  const std::u16string empty, set = u"D:\\Policy";
  const struct {
    const std::u16string* value;
    std::u16string child;
  } cases[] = {
      {nullptr, cache + u"\\Brindlemoor\\app.exe"},
      {&empty, cache + u"\\Brindlemoor\\app.exe"},
      {&set, u"D:\\Policy\\Brindlemoor\\app.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "unset" : fake::utf8(*c.value));
    fake::reset();
    fake::add_directory(u"D:\\Policy");
    fake::set_env(u"MYAPP_CACHE", c.value);
    use_templates({u"{ENV:MYAPP_CACHE}\\Brindlemoor", u"{CACHE_DIR}\\Brindlemoor"});
    start();
    EXPECT_EQ(started_child(), c.child);
  }
}

// When every template gives way, the start ends as a product with the last template alone ends:
// the same failure, naming the last one's path.
TEST_F(FallbackTemplates, WhenEveryFolderIsRefusedTheLastOnesFailureIsReportedAsEver) {
  auto refuse_both = [] {
    fake::fail("create_directory", fake::error::access_denied, u"C:\\One");
    fake::fail("create_directory", fake::error::access_denied, u"C:\\Two");
  };
  use_templates({u"C:\\One\\{VERSION}", u"C:\\Two\\{VERSION}"});
  refuse_both();
  const std::string both = failing_start();

  fake::reset();
  use_templates({u"C:\\Two\\{VERSION}"});
  refuse_both();
  const std::string last_alone = failing_start();

  EXPECT_EQ(both, "open_failed 'C:\\Two\\1.20.0.0\\app.exe'");
  EXPECT_EQ(both, last_alone);

  // Every template skipped: the expansion failure of the last one.
  fake::reset();
  use_templates({u"{ENV:ONE}\\x", u"{ENV:TWO}\\y"});
  EXPECT_EQ(failing_start(), "template_failed '{ENV:TWO}\\y'");
}

// Only a refusal of access or a read-only medium moves on: any other failure of the first
// template ends the start as it always has, whatever comes after it.
TEST_F(FallbackTemplates, AnyOtherFailureOfTheFirstTemplateIsReportedAsEver) {
  use_templates({u"C:\\Full\\{VERSION}", u"{CACHE_DIR}\\Brindlemoor"});
  fake::fail("create_directory", fake::error::disk_full, u"C:\\Full");
  EXPECT_EQ(failing_start(), "open_failed 'C:\\Full\\1.20.0.0\\app.exe'");

  fake::reset();
  use_templates({u"{CACHE_DIR}\\One", u"C:\\Two"});
  fake::machine().local_app_data_available = false;
  EXPECT_EQ(failing_start(), "template_failed '{CACHE_DIR}\\One'");
}

// The folder file: a folder that this start made carries the product's owner line, one that was
// there before only the lock (it is never claimed, so never removed); a product with one
// template keeps none at all.
TEST_F(FallbackTemplates, TheFolderFileClaimsOnlyAFolderThatTheStartMade) {
  use_templates({u"C:\\Made\\{VERSION}", u"C:\\Other"});
  start();
  char line[folder_owner_line_length];
  folder_owner_line(folder_owner_hash(u"Brindlemoor", 11, u"Brindlemoor Quillfeather", 24), line);
  const fake::File* marker = fake::find(u"C:\\Made\\1.20.0.0\\.skorva-folder");
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker->contents, std::string(line, sizeof line));
  EXPECT_EQ(static_cast<int64_t>(marker->last_write_time), fake::machine().filetime);

  fake::reset();
  fake::add_file(u"C:\\Before\\keep.txt", "mine");
  use_templates({u"C:\\Before", u"C:\\Other"});
  start();
  marker = fake::find(u"C:\\Before\\.skorva-folder");
  ASSERT_NE(marker, nullptr);
  EXPECT_EQ(marker->contents, "");

  fake::reset();
  use_templates({u"C:\\Alone\\{VERSION}"});
  start();
  EXPECT_EQ(started_child(), u"C:\\Alone\\1.20.0.0\\app.exe");
  EXPECT_TRUE(fake::calls_starting_with("open_folder_file").empty());
  EXPECT_FALSE(fake::exists(u"C:\\Alone\\1.20.0.0\\.skorva-folder"));
}

}  // namespace
