#include "payload/unpack.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "payload/reader.h"
#include "fake/fake.h"
#include "support/entry_name_cases.h"
#include "support/failure_text.h"
#include "support/payload_bytes.h"
#include "support/process_end.h"
#include "support/process_state.h"
#include "support/test_product.h"
#include "support/test_tree.h"
#include "target_dir/directories.h"
#include "target_dir/temporary_name.h"

namespace {

using payload_test::le;
using payload_test::payload_of;
using payload_test::record;
using payload_test::stored_crc_of;

// The one four-byte string whose CRC-32 is 0: stored as 1, like the contents of an empty file.
const std::string zero_crc("\x9d\x0a\xd9\x6d", 4);

// A sound entry name of exactly `length` units: components of at most 255 units.
std::u16string name_of_length(size_t length, char16_t unit) {
  std::u16string name;
  while (length > 256) {
    name += std::u16string(255, unit) + u"\\";
    length -= 256;
  }
  return name + std::u16string(length, unit);
}

const std::u16string target = u"C:\\Users\\u\\AppData\\Local\\Brindlemoor\\Quillfeather\\1.20";

class Unpacking : public ::testing::Test {
 protected:
  void SetUp() override {
    start_as_new_process();
    payload = payload_of(six_file_tree());
    use_payload(payload);
  }

  // One launcher start, from a fresh process-wide state, as far as the unpacking stage goes; one
  // that fails is a test failure.
  void start() { EXPECT_EQ(failure_text(run_unpacking_stage(directory)), "none"); }
  // The same, for a start that is to fail: its failure as failure_text gives it.
  std::string failing_start() { return failure_text(run_unpacking_stage(directory)); }

  std::string contents(const std::u16string& name) {
    const fake::File* file = fake::find(target + u"\\" + name);
    return file == nullptr ? "(missing)" : file->contents;
  }

  static size_t temporaries() {
    size_t count = 0;
    for (const auto& [key, file] : fake::machine().files) {
      if (file.path.find(u"\\.skorva-") != std::u16string::npos) ++count;
    }
    return count;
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
  EXPECT_EQ(std::u16string(test_run().context.child_path.text), target + u"\\app.exe");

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
  EXPECT_EQ(fake::calls_starting_with("replace_file").size(), 6u);
  EXPECT_TRUE(fake::machine().handle_misuse.empty());
  EXPECT_TRUE(fake::machine().open_handles.empty());
}

TEST_F(Unpacking, SecondStartWritesNothingAndMakesNoDirectory) {
  start();
  start();
  EXPECT_TRUE(fake::calls_starting_with("replace_file").empty());
  EXPECT_TRUE(fake::calls_starting_with("create_directory").empty());
  EXPECT_TRUE(fake::calls_starting_with("folder_path").empty());  // {HOME} never needed
  EXPECT_EQ(std::u16string(test_run().context.child_path.text), target + u"\\app.exe");
  EXPECT_TRUE(fake::machine().open_handles.empty());
}

TEST_F(Unpacking, OnlyChangedAndDeletedFilesAreWrittenAgain) {
  start();
  fake::add_file(target + u"\\readme.txt", "edited by hand");
  fake::remove(target + u"\\lib\\plugins\\one.dll");
  start();
  EXPECT_EQ(fake::calls_starting_with("replace_file"),
            (std::vector<std::string>{
                "replace_file " + fake::utf8(target) + "\\readme.txt",
                "replace_file " + fake::utf8(target) + "\\lib\\plugins\\one.dll"}));
  EXPECT_EQ(contents(u"readme.txt"), "read me");
  EXPECT_EQ(contents(u"lib\\plugins\\one.dll"), "one");
}

TEST_F(Unpacking, AnUnreadableExistingFileIsWrittenAndAFileOfOtherLengthToo) {
  start();
  fake::machine().files[u"C:\\USERS\\U\\APPDATA\\LOCAL\\BRINDLEMOOR\\QUILLFEATHER\\1.20\\README.TXT"]
      .unreadable = true;
  fake::add_file(target + u"\\empty.dat", "x");
  start();
  EXPECT_EQ(fake::calls_starting_with("replace_file").size(), 2u);
  EXPECT_EQ(contents(u"empty.dat"), "");
}

// A file is read to its end however many reads that takes, as one of 4 GiB and more takes many
// reads of the whole buffer; small reads show the same over a small file.
TEST_F(Unpacking, ChecksumOverSeveralReadsEqualsTheWholeFilesChecksum) {
  std::string big(3 * 65536 + 17, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + (i >> 9));
  fake::add_file(u"C:\\big.bin", big);
  EXPECT_EQ(existing_file_checksum_in_reads(u"C:\\big.bin", big.size(), 65536), stored_crc_of(big));
  EXPECT_EQ(fake::calls_starting_with("read_file").size(), 5u);  // four with bytes, one at the end
  fake::machine().calls.clear();
  // Three reads with bytes, the third one short, then the one at the end.
  EXPECT_EQ(existing_file_checksum_in_reads(u"C:\\big.bin", big.size(), 65536 + 6),
            stored_crc_of(big));
  EXPECT_EQ(fake::calls_starting_with("read_file").size(), 4u);
  fake::machine().calls.clear();
  EXPECT_EQ(existing_file_checksum(u"C:\\big.bin", big.size()), stored_crc_of(big));
  EXPECT_EQ(fake::calls_starting_with("read_file").size(), 2u);

  // A file of another length is not intact, and not read at all.
  fake::machine().calls.clear();
  EXPECT_EQ(existing_file_checksum(u"C:\\big.bin", big.size() - 1), 0u);
  EXPECT_EQ(existing_file_checksum(u"C:\\big.bin", big.size() + 1), 0u);
  EXPECT_TRUE(fake::calls_starting_with("read_file").empty());

  fake::fail("read_file", fake::error::access_denied, u"C:\\big.bin", 1);
  EXPECT_EQ(existing_file_checksum(u"C:\\big.bin", big.size()), 0u);
  EXPECT_EQ(existing_file_checksum(u"C:\\missing.bin", 0), 0u);
  fake::add_file(u"C:\\empty.bin", "");
  EXPECT_EQ(existing_file_checksum(u"C:\\empty.bin", 0), 1u);
  EXPECT_EQ(existing_file_checksum(u"C:\\empty.bin", 4), 0u);
  EXPECT_TRUE(fake::machine().handle_misuse.empty());
  EXPECT_TRUE(fake::machine().open_handles.empty());
}

// The CRC library folds 16, 64 and more bytes per step and takes the rest bytewise: lengths on
// and around those steps, all compared with zlib's CRC-32.
TEST_F(Unpacking, ChecksumEqualsZlibsAtLengthsAroundTheFoldingSteps) {
  const size_t lengths[] = {1, 2, 3, 7, 8, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129,
                            255, 256, 257, 1000, 4095, 4096, 4097, 65535, 65537};
  for (size_t length : lengths) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 131 + length);
    fake::add_file(u"C:\\sample.bin", bytes);
    EXPECT_EQ(existing_file_checksum(u"C:\\sample.bin", length), stored_crc_of(bytes)) << length;
  }
}

TEST_F(Unpacking, TheUnpackingIsHeldUnderOneLockPerTargetDirectory) {
  start();
  const auto& calls = fake::machine().calls;
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().rfind("acquire_named_lock Local\\SkorvaUnpack-", 0), 0u) << calls.front();
  EXPECT_EQ(calls.back(), "release_named_lock");
  std::string first_name = calls.front();

  // A directory spelt in other ASCII letter case is the same directory, and gets the same lock.
  std::u16string other_case = target;
  for (auto& unit : other_case) unit = (unit >= u'A' && unit <= u'Z') ? unit + 32 : unit;
  directory = other_case;
  start();
  EXPECT_EQ(fake::machine().calls.front(), first_name);
}

// Two starts of the product together: the second comes while the first is writing its first file
// (its temporary open without delete sharing, as the system keeps it). Under the lock it waits
// until the first lets go, then finds every file whole; without it, it would fight the first over
// the temporary and end with an error.
TEST_F(Unpacking, ASecondStartWaitsForTheFirstToFinishUnpacking) {
  // In a process of its own: without the lock the two starts share the unpacking's buffers, and
  // what that does is not for this process to find out.
  ProcessEnd end = run_until_end([&] {
    MadeDirectories second_made = {};
    PayloadReader second_reader = {};
    PathBuffer second_child_path;
    auto second_start = [&] {
      Failure failure = unpack_payload(test_product(), target.c_str(), second_made, second_reader,
                                       second_child_path);
      fake::machine().stdout_text += "second start: " + failure_text(failure) + "\n";
    };
    bool second_waiting = false;
    fake::machine().during_next_write = [&] {
      // The second start's first step is its lock: it waits there while the first holds it.
      if (fake::named_lock_held()) {
        second_waiting = true;
      } else {
        second_start();
      }
    };
    fake::machine().stdout_text += "first start: " + failing_start() + "\n";
    if (second_waiting) second_start();
    for (const payload_test::Entry& entry : six_file_tree()) {
      if (contents(entry.name) != entry.contents) {
        fake::machine().stdout_text += "not whole: " + fake::utf8(entry.name) + "\n";
      }
    }
    fake::machine().stdout_text += "temporaries: " + std::to_string(temporaries()) + "\n";
  });
  EXPECT_TRUE(end.returned) << describe(end);
  EXPECT_EQ(end.out, "first start: none\nsecond start: none\ntemporaries: 0\n");
  EXPECT_EQ(end.err, "");
}

// A start that fails in the middle of a file (the disk full, the frame broken off in its contents,
// contents that disagree with their checksum) removes what it had written of it: each file is
// left whole or not at all, and no temporary stays behind.
TEST_F(Unpacking, AFirstStartThatFailsInAFileLeavesEveryFileWholeOrMissing) {
  // big.bin takes several of the frame's blocks, so that the frame can break off in its contents.
  std::string noise(300000, '\0');
  uint32_t state = 1;
  for (char& byte : noise) byte = static_cast<char>((state = state * 1103515245u + 12345u) >> 24);
  const std::vector<payload_test::Entry> tree = {
      {u"app.exe", "MZ program"}, {u"big.bin", noise}, {u"after.txt", "after"}};
  const std::string whole_payload = payload_of(tree);
  std::string cut = whole_payload;
  cut.resize(whole_payload.size() / 2);  // the input runs out in big.bin's contents
  // big.bin's contents disagree with the checksum stored beside them.
  std::string stream;
  for (const auto& entry : tree) {
    std::string bytes = entry.contents;
    if (entry.name == u"big.bin") bytes[299999] ^= 1;
    stream += payload_test::record(entry.name, bytes.size(),
                                   payload_test::stored_crc_of(entry.contents), bytes);
  }
  const std::string wrong =
      payload_test::outer(payload_test::frame_of(stream + std::string(2, '\0')));
  TemporaryPathBuffer big_temporary;
  temporary_path_beside((target + u"\\big.bin").c_str(), big_temporary);
  struct Case {
    const char* what;
    const std::string* bytes;
    fake::Failure fail;
    std::string failure;
  };
  const Case cases[] = {
      {"the disk is full", &whole_payload,
       {"write_file", big_temporary.text, fake::error::disk_full, -1},
       "unpack_write_failed [112]"},
      {"the frame breaks off", &cut, {"none", u"", 0, -1}, "decode_failed"},
      {"the contents disagree with their checksum", &wrong, {"none", u"", 0, -1}, "decode_failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake::reset();
    use_payload(*c.bytes);
    fake::machine().failures.push_back(c.fail);
    EXPECT_EQ(failing_start(), c.failure);
    size_t whole = 0;
    for (const auto& entry : tree) {
      const std::string left = contents(entry.name);
      if (left != "(missing)") {
        EXPECT_TRUE(left == entry.contents) << fake::utf8(entry.name);
        ++whole;
      }
    }
    EXPECT_GT(whole, 0u);  // the files before the failing one stay
    EXPECT_TRUE(contents(u"big.bin") == "(missing)");
    EXPECT_EQ(temporaries(), 0u);
    EXPECT_TRUE(fake::machine().open_handles.empty());
  }
}

// Each failure names the file's own path, never its temporary, and leaves no temporary behind; the
// decoding has stopped and the lock is free again.
TEST_F(Unpacking, OpenAndWriteFailuresAreReturnedWithTheirFile) {
  struct Case {
    const char* what;
    const char* call;
    uint32_t error;
    std::u16string path;  // empty: any
    std::string failure;
  };
  const std::string readme = fake::utf8(target) + "\\readme.txt";
  const Case cases[] = {
      {"the file cannot replace the old one", "replace_file", fake::error::access_denied,
       target + u"\\readme.txt", "open_failed '" + readme + "'"},
      {"no file can be created", "open_file_for_writing", fake::error::access_denied, u"",
       "open_failed '" + fake::utf8(target) + "\\app.exe'"},
      {"the disk is full", "write_file", fake::error::disk_full, u"", "unpack_write_failed [112]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake::reset();
    fake::add_file(target + u"\\readme.txt", "the old one");
    fake::fail(c.call, c.error, c.path);
    EXPECT_EQ(failing_start(), c.failure);
    EXPECT_EQ(contents(u"readme.txt"), "the old one");
    EXPECT_EQ(temporaries(), 0u);
    EXPECT_EQ(test_run().work.payload_reader.decoding, nullptr);
    EXPECT_FALSE(fake::named_lock_held());
  }
}

// The waits between attempts, as the fake logs them.
std::vector<std::string> waits() { return fake::calls_starting_with("sleep_milliseconds"); }

std::vector<std::string> first_waits(size_t count) {
  const char* all[] = {"10", "20", "40", "80", "160", "320", "500", "500", "500"};
  std::vector<std::string> expected;
  for (size_t i = 0; i < count; ++i) expected.push_back(std::string("sleep_milliseconds ") + all[i]);
  return expected;
}

TEST_F(Unpacking, AFileHeldByAnotherProgramIsTriedAgainAfterGrowingWaits) {
  struct Case {
    const char* call;
    std::u16string path;  // empty: any
    uint32_t error;
    int times;
    size_t waits;
  };
  // Nine waits, 2130 ms in all, are the bound: a ninth failure is still followed by an attempt.
  // A scanner holds the file to replace; a temporary's creation is waited out the same way, after
  // one attempt at once that follows the removal of a leftover.
  const std::u16string readme = target + u"\\readme.txt";
  const Case cases[] = {{"replace_file", readme, fake::error::sharing_violation, 1, 1},
                        {"replace_file", readme, fake::error::sharing_violation, 5, 5},
                        {"replace_file", readme, fake::error::lock_violation, 9, 9},
                        {"replace_file", readme, fake::error::access_denied, 3, 3},
                        {"open_file_for_writing", u"", fake::error::sharing_violation, 4, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.error) + " " +
                 std::to_string(c.times) + " times");
    fake::reset();
    fake::fail(c.call, c.error, c.path, c.times);
    start();
    EXPECT_EQ(waits(), first_waits(c.waits));
    EXPECT_EQ(contents(u"readme.txt"), "read me");
    EXPECT_EQ(contents(u"lib\\plugins\\two.dll"), "two");
  }
}

TEST_F(Unpacking, AFileHeldPastTheWaitsIsNamedAndNothingOnDiskIsLost) {
  // An earlier start's tree with readme.txt edited since, so that it needs repair.
  const std::vector<std::pair<std::u16string, std::string>> tree = {
      {u"app.exe", "MZ program"},        {u"readme.txt", "edited"},
      {u"empty.dat", ""},                {u"lib\\core.dll", std::string(100000, 'c')},
      {u"lib\\plugins\\one.dll", "one"}, {u"lib\\plugins\\two.dll", "two"}};
  struct Case {
    uint32_t error;
    bool open_without_sharing;  // the holder lets no other program open the file
    std::string failure;
  };
  const std::string path = fake::utf8(target) + "\\readme.txt";
  const std::string held = "held_file '" + path + "'";
  const Case cases[] = {
      {fake::error::sharing_violation, false, held},
      {fake::error::lock_violation, false, held},
      // Also what a read-only file gives: after the waits it is reported as it always was...
      {fake::error::access_denied, false, "open_failed '" + path + "'"},
      // ...unless the file proves to be open in another program, which a rename over it meets
      // with access denied too.
      {fake::error::access_denied, true, held},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.error) + (c.open_without_sharing ? " held" : ""));
    fake::reset();
    for (const auto& [name, bytes] : tree) fake::add_file(target + u"\\" + name, bytes);
    const_cast<fake::File*>(fake::find(target + u"\\readme.txt"))->unreadable =
        c.open_without_sharing;
    fake::fail("replace_file", c.error, target + u"\\readme.txt");
    EXPECT_EQ(failing_start(), c.failure);
    EXPECT_EQ(waits().size(), 9u);
    EXPECT_EQ(fake::calls_starting_with("replace_file").size(), 10u);

    // Nothing was removed or cut short; the next start, with the holder gone, repairs the file.
    for (const auto& [name, bytes] : tree) EXPECT_EQ(contents(name), bytes);
    fake::machine().failures.clear();
    start();
    EXPECT_EQ(contents(u"readme.txt"), "read me");
  }
}

TEST_F(Unpacking, AnyOtherOpenFailureIsReportedWithoutWaiting) {
  for (uint32_t error : {fake::error::path_not_found, fake::error::disk_full, 1u, 0u}) {
    SCOPED_TRACE(error);
    fake::reset();
    fake::fail("replace_file", error, target + u"\\readme.txt");
    EXPECT_EQ(failing_start(), "open_failed '" + fake::utf8(target) + "\\readme.txt'");
    EXPECT_TRUE(waits().empty());
  }
}

TEST_F(Unpacking, FilesOverFourHundredUnitsAreTestedAndWrittenInTheExtendedForm) {
  // A deep template and a deep entry: every file and directory call of 248 units or more must
  // carry the prefix, or the fake refuses it as a stock Windows does.
  directory = target + u"\\" + std::u16string(150, u't');
  const std::u16string deep = name_of_length(300, u'n') + u"\\app.dll";
  payload = payload_of({{u"app.exe", "MZ"}, {deep, "deep contents"}});
  use_payload(payload);
  start();
  const fake::File* file = fake::find(directory + u"\\" + deep);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->contents, "deep contents");
  EXPECT_GT((directory + u"\\" + deep).size(), 400u);
  const std::string extended = "open_file_for_writing \\\\?\\" + fake::utf8(directory) + "\\";
  EXPECT_EQ(fake::calls_starting_with(extended).size(), 1u);

  // The second start tests it through the same form and writes nothing.
  fake::machine().calls.clear();
  start();
  EXPECT_TRUE(fake::calls_starting_with("open_file_for_writing").empty());
  EXPECT_EQ(fake::calls_starting_with("open_file_for_reading \\\\?\\").size(), 1u);
}

TEST_F(Unpacking, ATargetPathOf4096UnitsAbortsBeforeItsFileIsTouched) {
  // directory + "\" + name: 4095 units in all fit, 4096 do not.
  directory = u"C:\\" + std::u16string(3497, u'd');
  std::u16string fits = name_of_length(4095 - directory.size() - 1, u'f');
  std::u16string too_long = name_of_length(4096 - directory.size() - 1, u'g');
  payload = payload_of({{u"app.exe", "MZ"}, {fits, "fits"}, {too_long, "too long"}});
  use_payload(payload);
  fake::machine().calls_to_stderr_at_end = true;
  ProcessEnd end = run_until_end([&] { start(); });
  EXPECT_TRUE(end.aborted) << describe(end);
  EXPECT_EQ(end.out, "");
  // Handed to the system in the extended form, as every path this long is.
  const std::string prefix = "call: replace_file \\\\?\\" + fake::utf8(directory) + "\\";
  EXPECT_NE(end.err.find(prefix + "app.exe\n"), std::string::npos) << end.err;
  EXPECT_NE(end.err.find(prefix + fake::utf8(fits) + "\n"), std::string::npos);
  EXPECT_EQ(end.err.find("g\n"), std::string::npos) << "the long entry's file was touched";
  EXPECT_EQ(end.err.rfind("call: abort_process\n"), end.err.size() - 20);
}

// Links planted in an unpacked tree, each pointing outside it. The next start replaces each one
// (the name itself, never what it points to): the tree ends right and made of plain files and
// real folders, and everything outside is as it was.
TEST_F(Unpacking, LinksInTheTreeAreReplacedAndWhatTheyPointToStaysAsItWas) {
  const std::u16string outside = u"C:\\Outside";
  std::u16string folded_target = target;  // the fake's keys are folded to upper case
  for (auto& unit : folded_target) unit = (unit >= u'a' && unit <= u'z') ? unit - 32 : unit;
  struct Case {
    const char* what;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"a symbolic link where a file belongs",
       [&] { fake::add_link(target + u"\\readme.txt", outside + u"\\victim.txt", false); }},
      {"a symbolic link to the very bytes the file should hold",
       [&] { fake::add_link(target + u"\\readme.txt", outside + u"\\same.txt", false); }},
      {"a hard link to the very bytes the file should hold",
       [&] { fake::add_hard_link(target + u"\\readme.txt", outside + u"\\same.txt"); }},
      {"a hard link where a file belongs",
       [&] { fake::add_hard_link(target + u"\\readme.txt", outside + u"\\victim.txt"); }},
      {"a hard link whose other name is in the tree's place",
       [&] {
         fake::remove(target + u"\\lib\\core.dll");
         fake::add_hard_link(target + u"\\lib\\core.dll", outside + u"\\victim.txt");
       }},
      {"a dangling link where a file belongs",
       [&] { fake::add_link(target + u"\\readme.txt", outside + u"\\nothing.txt", false); }},
      {"a folder link where a file belongs",
       [&] { fake::add_link(target + u"\\readme.txt", outside + u"\\dir", true); }},
      {"a folder link where a folder belongs",
       [&] {
         for (const char16_t* name : {u"\\lib\\core.dll", u"\\lib\\plugins\\one.dll",
                                      u"\\lib\\plugins\\two.dll", u"\\lib\\plugins", u"\\lib"}) {
           fake::remove(target + name);
         }
         fake::add_link(target + u"\\lib", outside + u"\\dir", true);
       }},
      {"a folder link deeper down",
       [&] {
         for (const char16_t* name :
              {u"\\lib\\plugins\\one.dll", u"\\lib\\plugins\\two.dll", u"\\lib\\plugins"}) {
           fake::remove(target + name);
         }
         fake::add_link(target + u"\\lib\\plugins", outside + u"\\dir", true);
       }},
      {"a dangling folder link",
       [&] {
         for (const char16_t* name : {u"\\lib\\core.dll", u"\\lib\\plugins\\one.dll",
                                      u"\\lib\\plugins\\two.dll", u"\\lib\\plugins", u"\\lib"}) {
           fake::remove(target + name);
         }
         fake::add_link(target + u"\\lib", outside + u"\\gone", true);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake::reset();
    start();
    fake::add_file(outside + u"\\victim.txt", "the victim's own bytes");
    fake::add_file(outside + u"\\same.txt", "read me");
    fake::add_file(outside + u"\\dir\\one.dll", "outside one");
    fake::add_file(outside + u"\\dir\\core.dll", "outside core");
    std::map<std::u16string, std::string> outside_before;
    for (const auto& [key, file] : fake::machine().files) {
      if (key.rfind(u"C:\\OUTSIDE", 0) == 0) outside_before[key] = file.contents;
    }
    ASSERT_EQ(outside_before.size(), 6u);  // the folder, its two files and the three beside it
    c.plant();
    start();

    std::map<std::u16string, std::string> outside_after;
    for (const auto& [key, file] : fake::machine().files) {
      if (key.rfind(u"C:\\OUTSIDE", 0) == 0) outside_after[key] = file.contents;
    }
    EXPECT_EQ(outside_after, outside_before);
    const std::pair<const char16_t*, std::string> expected[] = {
        {u"app.exe", "MZ program"},     {u"readme.txt", "read me"},
        {u"empty.dat", ""},             {u"lib\\core.dll", std::string(100000, 'c')},
        {u"lib\\plugins\\one.dll", "one"}, {u"lib\\plugins\\two.dll", "two"},
    };
    for (const auto& [name, bytes] : expected) {
      const std::u16string path = target + u"\\" + name;
      const std::string* held = fake::contents_through(path);
      EXPECT_TRUE(held != nullptr && *held == bytes) << fake::utf8(name);
    }
    for (const auto& [key, file] : fake::machine().files) {
      if (key.rfind(folded_target, 0) != 0) continue;
      EXPECT_TRUE(file.link_to.empty() && file.same_as.empty()) << fake::utf8(file.path);
    }
    EXPECT_EQ(temporaries(), 0u);
    EXPECT_TRUE(fake::machine().open_handles.empty());
  }
}

// The target directory and the folders above it are taken as they are: an administrator may have
// moved the cache elsewhere with a junction.
TEST_F(Unpacking, ATargetDirectoryThatIsALinkIsUsedAsItIs) {
  fake::add_directory(u"D:\\Cache");
  fake::add_link(target, u"D:\\Cache", true);
  start();
  start();
  EXPECT_EQ(fake::find(u"D:\\Cache\\readme.txt")->contents, "read me");
  EXPECT_EQ(fake::find(u"D:\\Cache\\lib\\plugins\\two.dll")->contents, "two");
  EXPECT_EQ(fake::find(target)->link_to, u"D:\\Cache");
  EXPECT_TRUE(fake::calls_starting_with("replace_file").empty());  // the second start wrote nothing
}

// A temporary that a killed start left, under the name the same file gets again, is removed by the
// next start that writes the file; one of a file that is now intact stays until then.
TEST_F(Unpacking, ATemporaryLeftByAKilledStartIsRemovedWhenItsFileIsWritten) {
  start();
  TemporaryPathBuffer temporary;
  temporary_path_beside((target + u"\\readme.txt").c_str(), temporary);
  fake::add_file(temporary.text, "half of a rea");
  fake::add_file(target + u"\\readme.txt", "torn");
  start();
  EXPECT_EQ(contents(u"readme.txt"), "read me");
  EXPECT_EQ(temporaries(), 0u);
  EXPECT_EQ(fake::calls_starting_with("delete_file"),
            std::vector<std::string>{"delete_file " + fake::utf8(temporary.text)});
}

// An interrupted write (a full disk) leaves an empty file. Contents whose CRC is 0 are stored
// with the checksum 1, which is also the checksum of no bytes: only the size tells them apart.
TEST_F(Unpacking, AnEmptyFileLeftForContentsWithCrc0IsRepaired) {
  ASSERT_EQ(payload_test::crc_of(zero_crc), 0u);
  payload = payload_of({{u"app.exe", "MZ program"}, {u"zero.bin", zero_crc}, {u"empty.dat", ""}});
  use_payload(payload);
  start();
  ASSERT_EQ(contents(u"zero.bin"), zero_crc);
  fake::add_file(target + u"\\zero.bin", "");
  start();
  EXPECT_EQ(contents(u"zero.bin"), zero_crc);
  EXPECT_EQ(fake::calls_starting_with("replace_file"),
            std::vector<std::string>{"replace_file " + fake::utf8(target) + "\\zero.bin"});
  // The files of the right length were read; the empty file in zero.bin's place never was.
  EXPECT_FALSE(fake::calls_starting_with("read_file " + fake::utf8(target) + "\\app.exe").empty());
  EXPECT_TRUE(fake::calls_starting_with("read_file " + fake::utf8(target) + "\\zero.bin").empty());
}

// Each case is an entry that breaks the format's promise about its checksum. The start ends with
// the decode failure before the child starts, whether the entry's file was missing or there.
TEST_F(Unpacking, ContentsAgainstTheirChecksumAndAStoredZeroEndBeforeTheChild) {
  const std::string app = record({u"app.exe", "MZ program"});
  const uint32_t other_checksum = stored_crc_of("data") ^ 1;
  struct Case {
    const char* what;
    std::string entry;
    bool unreadable_file_there;  // a file that cannot be read stands at data.bin
  };
  const Case cases[] = {
      {"checksum of other bytes", record(u"data.bin", 4, other_checksum, "data"), false},
      {"checksum of other bytes, file there", record(u"data.bin", 4, other_checksum, "data"), true},
      {"stored 0", record(u"data.bin", 4, 0, "data"), false},
      {"stored 0 for empty contents", record(u"data.bin", 0, 0, ""), false},
      {"stored 0 where an unreadable file also yields 0", record(u"data.bin", 4, 0, "data"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake::reset();
    reset_test_product();
    payload = payload_test::outer(payload_test::frame_of(app + c.entry + le(0, 2)));
    use_payload(payload);
    if (c.unreadable_file_there) {
      fake::add_file(target + u"\\data.bin", "user's");
      for (auto& [key, file] : fake::machine().files) {
        if (file.path == target + u"\\data.bin") file.unreadable = true;
      }
    }
    uint32_t exit_status = 0;
    EXPECT_EQ(failure_text(run_launcher_as_tool(&exit_status)), "decode_failed");
    EXPECT_TRUE(fake::calls_starting_with("create_process").empty());
    EXPECT_EQ(temporaries(), 0u);
    // The file that stood there stays as it was.
    EXPECT_EQ(contents(u"data.bin"), c.unreadable_file_there ? "user's" : "(missing)");
  }
}

// The launcher checks every name with the rule that the packer and `list` apply, before it builds
// a path from it: a name that breaks it ends the start with the decode failure (an over-long one
// through the reader's overflow rule), and no file or folder is touched for it.
TEST_F(Unpacking, EveryNameIsCheckedBeforeAPathIsBuiltFromIt) {
  const std::string app_path = fake::utf8(target) + "\\app.exe";
  for (const auto& c : entry_name_cases::cases()) {
    SCOPED_TRACE(c.what);
    payload = payload_of({{u"app.exe", "MZ program"}, {c.name, "named"}});
    use_payload(payload);
    fake::reset();
    const std::string failure = failing_start();
    if (c.valid) {
      EXPECT_EQ(failure, "none");
      // A path of 248 units or more is handed to the system in the extended form.
      const std::u16string path = target + u"\\" + c.name;
      EXPECT_EQ(fake::calls_starting_with("replace_file "),
                (std::vector<std::string>{
                    "replace_file " + app_path,
                    "replace_file " + std::string(path.size() < 248 ? "" : "\\\\?\\") +
                        fake::utf8(path)}));
      continue;
    }
    // Longer than the reader's name buffer: its bound stops the start first.
    EXPECT_EQ(failure, c.name.size() > 1023 ? "bound_passed" : "decode_failed");
    EXPECT_EQ(fake::calls_starting_with("replace_file "),
              std::vector<std::string>{"replace_file " + app_path});
    // Neither tested nor given a folder: the last file touched is the child's.
    std::vector<std::string> reads = fake::calls_starting_with("open_file_for_reading ");
    EXPECT_EQ(reads, std::vector<std::string>{"open_file_for_reading " + app_path});
    for (const std::string& made : fake::calls_starting_with("create_directory ")) {
      EXPECT_EQ(fake::utf8(target).rfind(made.substr(17), 0), 0u) << made;
    }
  }
}

}  // namespace
