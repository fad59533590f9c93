#include <gtest/gtest.h>

#include <string>

#include "payload/reader.h"
#include "payload/unpack.h"
#include "platform/fake/fake.h"
#include "support/payload_bytes.h"
#include "support/process_end.h"
#include "support/process_state.h"
#include "support/test_product.h"
#include "target/directories.h"
#include "target/template.h"

namespace {

using payload_test::payload_of;
using payload_test::stored_crc_of;

const std::u16string target = u"C:\\Users\\u\\AppData\\Local\\Brindlemoor\\Quillfeather\\1.20";

class Unpacking : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    reset_test_product();
    payload = payload_of({
        {u"app.exe", "MZ program"},
        {u"readme.txt", "read me"},
        {u"empty.dat", ""},
        {u"lib\\core.dll", std::string(100000, 'c')},
        {u"lib\\plugins\\one.dll", "one"},
        {u"lib\\plugins\\two.dll", "two"},
    });
    use_payload(payload);
  }

  // One launcher start, from a fresh process-wide state, as far as the unpacking stage goes.
  void start() {
    forget_process_state();
    wide_copy(target_directory, directory.c_str());
    fake::machine().calls.clear();
    open_payload_reader();
    unpack_payload();
  }

  std::string contents(const std::u16string& name) {
    const fake::File* file = fake::find(target + u"\\" + name);
    return file == nullptr ? "(missing)" : file->contents;
  }

  std::string payload;
  std::u16string directory = target;
};

TEST_F(Unpacking, FirstStartWritesEveryEntryAndMakesEachDirectoryOnce) {
  start();
  EXPECT_EQ(contents(u"app.exe"), "MZ program");
  EXPECT_EQ(contents(u"readme.txt"), "read me");
  EXPECT_EQ(contents(u"empty.dat"), "");
  EXPECT_EQ(contents(u"lib\\core.dll"), std::string(100000, 'c'));
  EXPECT_EQ(contents(u"lib\\plugins\\two.dll"), "two");
  EXPECT_EQ(std::u16string(child_executable_path.text), target + u"\\app.exe");

  std::vector<std::string> created;
  for (const auto& call : fake::calls_starting_with("create_directory")) created.push_back(call);
  const std::string local = "create_directory C:\\Users\\u\\AppData\\Local";
  EXPECT_EQ(created, (std::vector<std::string>{
                         local + "\\Brindlemoor\\Quillfeather\\1.20",
                         local + "\\Brindlemoor\\Quillfeather",
                         local + "\\Brindlemoor",
                         local + "\\Brindlemoor\\Quillfeather",
                         local + "\\Brindlemoor\\Quillfeather\\1.20",
                         local + "\\Brindlemoor\\Quillfeather\\1.20\\lib",
                         local + "\\Brindlemoor\\Quillfeather\\1.20\\lib\\plugins",
                     }));
  EXPECT_EQ(fake::calls_starting_with("open_file_for_writing").size(), 6u);
  EXPECT_TRUE(fake::machine().handle_misuse.empty());
  EXPECT_TRUE(fake::machine().open_handles.empty());
}

TEST_F(Unpacking, SecondStartWritesNothingAndMakesNoDirectory) {
  start();
  start();
  EXPECT_TRUE(fake::calls_starting_with("open_file_for_writing").empty());
  EXPECT_TRUE(fake::calls_starting_with("create_directory").empty());
  EXPECT_TRUE(fake::calls_starting_with("folder_path").empty());  // {HOME} never needed
  EXPECT_EQ(std::u16string(child_executable_path.text), target + u"\\app.exe");
  EXPECT_TRUE(fake::machine().open_handles.empty());
}

TEST_F(Unpacking, OnlyChangedAndDeletedFilesAreWrittenAgain) {
  start();
  fake::add_file(target + u"\\readme.txt", "edited by hand");
  fake::remove(target + u"\\lib\\plugins\\one.dll");
  start();
  EXPECT_EQ(fake::calls_starting_with("open_file_for_writing"),
            (std::vector<std::string>{
                "open_file_for_writing " + fake::utf8(target) + "\\readme.txt",
                "open_file_for_writing " + fake::utf8(target) + "\\lib\\plugins\\one.dll"}));
  EXPECT_EQ(contents(u"readme.txt"), "read me");
  EXPECT_EQ(contents(u"lib\\plugins\\one.dll"), "one");
}

TEST_F(Unpacking, AnUnreadableExistingFileIsWrittenAndAFileOfOtherLengthToo) {
  start();
  fake::machine().files[u"C:\\USERS\\U\\APPDATA\\LOCAL\\BRINDLEMOOR\\QUILLFEATHER\\1.20\\README.TXT"]
      .unreadable = true;
  fake::add_file(target + u"\\empty.dat", "x");
  start();
  EXPECT_EQ(fake::calls_starting_with("open_file_for_writing").size(), 2u);
  EXPECT_EQ(contents(u"empty.dat"), "");
}

TEST_F(Unpacking, ChecksumOverSeveralViewsEqualsTheWholeFilesChecksum) {
  std::string big(3 * 65536 + 17, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + (i >> 9));
  fake::add_file(u"C:\\big.bin", big);
  EXPECT_EQ(existing_file_checksum_in_views(u"C:\\big.bin", 65536), stored_crc_of(big));
  EXPECT_EQ(existing_file_checksum(u"C:\\big.bin"), stored_crc_of(big));
  EXPECT_EQ(fake::calls_starting_with("map_view").size(), 5u);  // four views, then one whole

  fake::fail("map_view", fake::error::not_enough_memory);
  EXPECT_EQ(existing_file_checksum(u"C:\\big.bin"), 0u);
  EXPECT_EQ(existing_file_checksum(u"C:\\missing.bin"), 0u);
  fake::add_file(u"C:\\empty.bin", "");
  EXPECT_EQ(existing_file_checksum(u"C:\\empty.bin"), 1u);
  EXPECT_TRUE(fake::machine().open_handles.empty());
}

TEST_F(Unpacking, TheUnpackingIsHeldUnderOneLockPerTargetDirectory) {
  start();
  const auto& calls = fake::machine().calls;
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().rfind("acquire_named_lock Local\\SkorvaUnpack-", 0), 0u) << calls.front();
  EXPECT_EQ(calls.back(), "release_named_lock");
  std::string first_name = calls.front();

  // The file system folds letter case, and so does the lock's name.
  std::u16string other_case = target;
  for (auto& unit : other_case) unit = (unit >= u'A' && unit <= u'Z') ? unit + 32 : unit;
  wide_copy(target_directory, other_case.c_str());
  payload_reader = PayloadReader{};
  fake::machine().calls.clear();
  open_payload_reader();
  unpack_payload();
  EXPECT_EQ(fake::machine().calls.front(), first_name);
}

TEST_F(Unpacking, OpenAndWriteFailuresEndWithTheirReports) {
  fake::fail("open_file_for_writing", fake::error::access_denied, target + u"\\readme.txt");
  ProcessEnd open = run_until_end([&] { start(); });
  EXPECT_EQ(open.status, 2) << describe(open);
  EXPECT_EQ(open.out, "");
  EXPECT_EQ(open.err, "Error, failed to open '" + fake::utf8(target) + "\\readme.txt' for writing.\n");

  fake::machine().failures.clear();
  fake::fail("write_file", fake::error::disk_full, target + u"\\lib\\core.dll");
  ProcessEnd write = run_until_end([&] { start(); });
  EXPECT_EQ(write.status, 2) << describe(write);
  EXPECT_EQ(write.out, "");
  EXPECT_EQ(write.err,
            "Error, couldn't unpack file to target path. ([Error 112] There is not enough space on "
            "the disk.)\n");
}

TEST_F(Unpacking, ATargetPathOf4096UnitsAbortsBeforeItsFileIsTouched) {
  // directory + "\" + name: 4095 units in all fit, 4096 do not.
  directory = u"C:\\" + std::u16string(3497, u'd');
  std::u16string fits(4095 - directory.size() - 1, u'f');
  std::u16string too_long(4096 - directory.size() - 1, u'g');
  payload = payload_of({{u"app.exe", "MZ"}, {fits, "fits"}, {too_long, "too long"}});
  use_payload(payload);
  fake::machine().calls_to_stderr_at_end = true;
  ProcessEnd end = run_until_end([&] { start(); });
  EXPECT_TRUE(end.aborted) << describe(end);
  EXPECT_EQ(end.out, "");
  const std::string prefix = "call: open_file_for_writing " + fake::utf8(directory) + "\\";
  EXPECT_NE(end.err.find(prefix + "app.exe\n"), std::string::npos) << end.err;
  EXPECT_NE(end.err.find(prefix + fake::utf8(fits) + "\n"), std::string::npos);
  EXPECT_EQ(end.err.find("g\n"), std::string::npos) << "the long entry's file was touched";
  EXPECT_EQ(end.err.rfind("call: abort_process\n"), end.err.size() - 20);
}

}  // namespace
