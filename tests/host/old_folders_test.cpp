#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/ascii_case.h"
#include "common/folder_marker.h"
#include "fake/fake.h"
#include "launcher/run.h"
#include "support/payload_bytes.h"
#include "support/process_state.h"
#include "support/test_product.h"

namespace {

using payload_test::payload_of;

const std::u16string product_folder = u"C:\\Users\\u\\AppData\\Local\\Brindlemoor";
const std::u16string temp = u"C:\\Users\\u\\AppData\\Local\\Temp";

std::string owner_line(const std::u16string& company, const std::u16string& product) {
  char line[folder_owner_line_length];
  folder_owner_line(
      folder_owner_hash(company.data(), company.size(), product.data(), product.size()), line);
  return std::string(line, sizeof line);
}

class OldFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    reset_test_product();
    payload = payload_of({{u"app.exe", "MZ program"}, {u"lib\\core.dll", "core"}});
    use_payload(payload);
    test_product().target_template = u"{CACHE_DIR}\\Brindlemoor\\{VERSION}";
    fake::machine().child_exit_code = 7;
  }
  void TearDown() override { reset_test_product(); }

  // A version folder left by an earlier start of `product`, last used at `time`.
  static void old_version(const std::u16string& name, int64_t time,
                          const std::u16string& product = u"Brindlemoor Quillfeather",
                          const std::u16string& folder = product_folder) {
    fake::add_file(folder + u"\\" + name + u"\\app.exe", "MZ old");
    fake::add_file(folder + u"\\" + name + u"\\lib\\deep\\er\\core.dll", "old core");
    const std::u16string marker = folder + u"\\" + name + u"\\.skorva-folder";
    fake::add_file(marker, owner_line(u"Brindlemoor", product));
    fake::machine().files[fold(marker)].last_write_time = static_cast<uint64_t>(time);
  }

  static std::u16string fold(std::u16string text) {
    for (auto& unit : text) unit = ascii_upper(unit);
    return text;
  }

  static uint32_t start() {
    return run_launcher_as_tool();
  }

  std::string payload;
};

// Of five marked versions the two most recently used stay (the one just started counts), and the
// others go whole; what is not the product's, or is in use, is left as it is.
TEST_F(OldFolders, KeepsTheMostRecentlyUsedAndRemovesOnlyTheProductsOwnUnusedFolders) {
  test_product().keep_versions = 2;
  old_version(u"1.0", 100);
  old_version(u"1.1", 300);
  old_version(u"1.2", 200);
  old_version(u"0.9", 50);
  old_version(u"other", 10, u"Another Product");  // marked, by another product
  fake::add_file(product_folder + u"\\notes\\mine.txt", "an unmarked folder");
  fake::add_file(product_folder + u"\\readme.txt", "beside the versions");
  old_version(u"locked", 20);  // another launcher holds its folder file
  fake::machine().files[fold(product_folder + u"\\locked\\.skorva-folder")].in_use = true;
  old_version(u"busy", 30);  // a file in it is open
  fake::machine().files[fold(product_folder + u"\\busy\\lib\\deep\\er\\core.dll")].in_use = true;
  // Links in a folder that goes are removed themselves; what they point to stays.
  fake::add_file(u"C:\\Outside\\data\\keep.txt", "outside");
  fake::add_link(product_folder + u"\\1.0\\data", u"C:\\Outside\\data", true);
  fake::add_link(product_folder + u"\\1.0\\one.txt", u"C:\\Outside\\data\\keep.txt", false);
  // A link among the versions is never looked into, whatever it points to.
  fake::add_file(u"C:\\Elsewhere\\app.exe", "elsewhere");
  fake::add_file(u"C:\\Elsewhere\\.skorva-folder",
                 owner_line(u"Brindlemoor", u"Brindlemoor Quillfeather"));
  fake::add_link(product_folder + u"\\linked", u"C:\\Elsewhere", true);

  EXPECT_EQ(start(), 7u);
  EXPECT_EQ(fake::machine().stdout_text, "");
  EXPECT_EQ(fake::machine().stderr_text, "");
  EXPECT_TRUE(fake::exists(product_folder + u"\\1.20.0.0\\app.exe"));
  EXPECT_TRUE(fake::exists(product_folder + u"\\1.1\\lib\\deep\\er\\core.dll"));
  for (const char16_t* gone : {u"1.0", u"1.2", u"0.9"}) {
    EXPECT_FALSE(fake::exists(product_folder + u"\\" + gone)) << fake::utf8(gone);
  }
  EXPECT_TRUE(fake::exists(product_folder + u"\\other\\app.exe"));
  EXPECT_TRUE(fake::exists(product_folder + u"\\notes\\mine.txt"));
  EXPECT_TRUE(fake::exists(product_folder + u"\\readme.txt"));
  EXPECT_TRUE(fake::exists(product_folder + u"\\locked\\app.exe"));
  EXPECT_TRUE(fake::exists(u"C:\\Outside\\data\\keep.txt"));
  EXPECT_TRUE(fake::exists(u"C:\\Elsewhere\\app.exe"));
  EXPECT_TRUE(fake::exists(product_folder + u"\\linked"));
  // The open file stops the removal there; the folder keeps its mark for a later start.
  EXPECT_TRUE(fake::exists(product_folder + u"\\busy\\lib\\deep\\er\\core.dll"));
  EXPECT_TRUE(fake::exists(product_folder + u"\\busy\\.skorva-folder"));

  // Once the file is closed, a later start finishes the job.
  fake::machine().files[fold(product_folder + u"\\busy\\lib\\deep\\er\\core.dll")].in_use = false;
  start();
  EXPECT_FALSE(fake::exists(product_folder + u"\\busy"));
  EXPECT_TRUE(fake::exists(product_folder + u"\\1.1\\app.exe"));
}

// Without --keep-versions every version stays, marked or not.
// Below a folder whose names pass what a plain path may hold, the old versions still go: every
// listing and removal is given the system's long form.
TEST_F(OldFolders, OldVersionsGoAlsoBelowALongFolder) {
  const std::u16string long_name(203, u'q');  // the child still fits a plain path
  static const std::u16string long_template =
      u"{CACHE_DIR}\\Brindlemoor\\" + long_name + u"\\{VERSION}";
  test_product().target_template = long_template.c_str();
  test_product().keep_versions = 1;
  const std::u16string folder = product_folder + u"\\" + long_name;
  old_version(u"1.0", 100, u"Brindlemoor Quillfeather", folder);
  ASSERT_EQ(start(), 7u);
  EXPECT_FALSE(fake::exists(folder + u"\\1.0"));
  EXPECT_TRUE(fake::exists(folder + u"\\1.20.0.0\\app.exe"));
}

// Versions kept at a drive's root, beside a launcher there: the root is listed, by its backslash
// (a drive's name alone names its current folder on Windows).
TEST_F(OldFolders, VersionsAtADrivesRootAreListedThere) {
  fake::machine().module_path = u"D:\\tool.exe";
  test_product().target_template = u"{PROGRAM_DIR}\\{VERSION}";
  test_product().keep_versions = 1;
  old_version(u"1.0", 100, u"Brindlemoor Quillfeather", u"D:");
  ASSERT_EQ(start(), 7u);
  EXPECT_FALSE(fake::exists(u"D:\\1.0"));
  EXPECT_EQ(fake::calls_starting_with("open_directory_listing D:"),
            (std::vector<std::string>{"open_directory_listing D:\\",
                                      "open_directory_listing D:\\1.0",
                                      "open_directory_listing D:\\1.0\\lib",
                                      "open_directory_listing D:\\1.0\\lib\\deep",
                                      "open_directory_listing D:\\1.0\\lib\\deep\\er",
                                      "open_directory_listing D:\\1.0\\lib\\deep",
                                      "open_directory_listing D:\\1.0\\lib",
                                      "open_directory_listing D:\\1.0"}));
}

TEST_F(OldFolders, NothingGoesWithoutKeepVersions) {
  old_version(u"1.0", 100);
  start();
  EXPECT_TRUE(fake::exists(product_folder + u"\\1.0\\lib\\deep\\er\\core.dll"));
  EXPECT_TRUE(fake::calls_starting_with("open_directory_listing").empty());
}

// {TEMP} alone: the temporary folder was there before, so it is never claimed, and the folders
// beside it are not the product's: nothing of either goes.
TEST_F(OldFolders, ATemplateOfTheTemporaryFolderAloneEmptiesNothing) {
  test_product().target_template = u"{TEMP}";
  test_product().keep_versions = 1;
  fake::add_file(temp + u"\\someone.tmp", "another program's");
  fake::add_file(temp + u"\\sub\\deeper.tmp", "another program's");
  fake::add_file(u"C:\\Users\\u\\AppData\\Local\\Other\\data.bin", "beside the temporary folder");
  // A folder that a launcher used without claiming it: its folder file is empty.
  fake::add_file(u"C:\\Users\\u\\AppData\\Local\\Other\\.skorva-folder", "");
  for (int i = 0; i < 2; ++i) {
    start();
    EXPECT_TRUE(fake::exists(temp + u"\\someone.tmp"));
    EXPECT_TRUE(fake::exists(temp + u"\\sub\\deeper.tmp"));
    EXPECT_TRUE(fake::exists(temp + u"\\app.exe"));
    EXPECT_TRUE(fake::exists(u"C:\\Users\\u\\AppData\\Local\\Other\\data.bin"));
    EXPECT_EQ(fake::find(temp + u"\\.skorva-folder")->contents, "");
  }
}

// A per-run template's tree goes once the child has ended, after it ran from there, and only the
// tree: the folder above it and what else is there stay. With --keep-run-trees it stays.
TEST_F(OldFolders, APerRunTreeIsRemovedAfterTheChildEnds) {
  test_product().target_template = u"{TEMP}\\run-{PID}";
  fake::add_file(temp + u"\\someone.tmp", "another program's");
  EXPECT_EQ(start(), 7u);
  ASSERT_EQ(fake::machine().launches.size(), 1u);
  EXPECT_EQ(fake::machine().launches[0].application, temp + u"\\run-4242\\app.exe");
  EXPECT_FALSE(fake::exists(temp + u"\\run-4242"));
  EXPECT_TRUE(fake::exists(temp + u"\\someone.tmp"));
  // The removal comes after the wait for the child.
  std::vector<std::string> order;
  for (const std::string& call : fake::machine().calls) {
    if (call.rfind("wait_forever", 0) == 0 || call.rfind("delete_file", 0) == 0) {
      order.push_back(call.substr(0, call.find(' ')));
    }
  }
  ASSERT_FALSE(order.empty());
  EXPECT_EQ(order.front(), "wait_forever");

  fake::reset();
  fake::machine().process_id = 77;
  test_product().keep_run_trees = true;
  start();
  EXPECT_TRUE(fake::exists(temp + u"\\run-77\\lib\\core.dll"));
}

}  // namespace
