// The tree stamp of --verify stamp over the fake platform: what it trusts, what it gives up, and
// how a missing or damaged stamp falls back to reading the files.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fake/fake.h"
#include "launcher/run.h"
#include "payload/reader.h"
#include "payload/stamp.h"
#include "support/failure_text.h"
#include "support/payload_bytes.h"
#include "support/process_state.h"
#include "support/test_product.h"
#include "support/test_tree.h"

namespace {

using payload_test::Entry;

const std::vector<Entry>& tree = six_file_tree();

const std::u16string target = u"C:\\Users\\u\\AppData\\Local\\Brindlemoor\\Quillfeather\\1.20";
const std::u16string stamp = target + u"\\.skorva-stamp";

std::string path_of(const std::u16string& name) { return fake::utf8(target + u"\\" + name); }

class Stamp : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    reset_test_product();
    payload = payload_test::payload_of(tree);
    index = payload_test::index_of(tree);
    use_payload(payload);
    use_entry_index(index);
    test_product().verify_by_stamp = true;
  }
  void TearDown() override {
    forget_process_state();
    reset_test_product();
  }

  void start() { EXPECT_EQ(failure_text(run_unpacking_stage(target)), "none"); }

  fake::File& file(const std::u16string& name) {
    return fake::machine().files[u"C:\\USERS\\U\\APPDATA\\LOCAL\\BRINDLEMOOR\\QUILLFEATHER\\1.20\\" +
                                 upper(name)];
  }
  static std::u16string upper(std::u16string text) {
    for (char16_t& unit : text) {
      if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - 32);
    }
    return text;
  }

  // The payload files opened for reading in the last start (the stamp itself is not one).
  std::vector<std::string> payload_files_read() {
    std::vector<std::string> read;
    for (const auto& call : fake::calls_starting_with("open_file_for_reading ")) {
      if (call.find(".skorva-stamp") == std::string::npos) read.push_back(call.substr(22));
    }
    return read;
  }
  std::vector<std::string> files_replaced() {
    std::vector<std::string> replaced;
    for (const auto& call : fake::calls_starting_with("replace_file ")) {
      replaced.push_back(call.substr(13));
    }
    return replaced;
  }

  std::string payload;
  std::string index;
};

TEST_F(Stamp, ALaterStartOfAnUnchangedTreeListsEachFolderOnceAndReadsAndDecodesNothing) {
  start();
  ASSERT_TRUE(fake::exists(stamp));
  EXPECT_EQ(files_replaced().back(), fake::utf8(stamp));  // written beside, then renamed over

  // Nothing of the payload beyond its header is looked at: a frame made nonsense goes unnoticed.
  std::string damaged = payload;
  for (size_t i = 3; i < damaged.size(); ++i) damaged[i] ^= 0x5a;
  use_payload(damaged);
  start();
  EXPECT_TRUE(payload_files_read().empty());
  EXPECT_TRUE(fake::calls_starting_with("open_file_for_writing").empty());
  EXPECT_TRUE(fake::calls_starting_with("replace_file").empty());
  EXPECT_EQ(test_run().work.payload_reader.context, nullptr);
  EXPECT_EQ(fake::calls_starting_with("open_directory_listing"),
            (std::vector<std::string>{"open_directory_listing " + fake::utf8(target),
                                      "open_directory_listing " + path_of(u"lib"),
                                      "open_directory_listing " + path_of(u"lib\\plugins")}));
  EXPECT_EQ(std::u16string(test_run().context.child_path.text), target + u"\\app.exe");
  EXPECT_TRUE(fake::machine().open_handles.empty());
  EXPECT_TRUE(fake::machine().handle_misuse.empty());
}

// Size, last-write time and identity must all be as recorded; a file that differs in any one is
// read and, as it differs, written again, and the stamp is written anew. Nothing else is read.
TEST_F(Stamp, AFileIsTrustedOnlyWhenItsSizeTimeAndIdentityAllMatch) {
  struct Case {
    const char* what;
    void (*change)(fake::File& readme);
    bool trusted;
  };
  const Case cases[] = {
      {"unchanged", [](fake::File&) {}, true},
      {"edited, same size, its time moved on",
       [](fake::File& f) {
         f.contents = "READ ME";
         f.last_write_time += 1;
       },
       false},
      {"another size, its time put back", [](fake::File& f) { f.contents = "read me!"; }, false},
      {"another file with the old size and time",
       [](fake::File& f) {
         f.contents = "READ ME";
         f.file_id = fake::machine().next_file_id++;
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake::reset();
    start();
    c.change(file(u"readme.txt"));
    start();
    EXPECT_EQ(file(u"readme.txt").contents, "read me");
    if (c.trusted) {
      EXPECT_TRUE(payload_files_read().empty());
      EXPECT_TRUE(files_replaced().empty());
    } else {
      EXPECT_EQ(payload_files_read(), std::vector<std::string>{path_of(u"readme.txt")});
      EXPECT_EQ(files_replaced(),
                (std::vector<std::string>{path_of(u"readme.txt"), fake::utf8(stamp)}));
      start();  // the new stamp vouches for the rewritten file
      EXPECT_TRUE(payload_files_read().empty());
      EXPECT_TRUE(files_replaced().empty());
    }
  }
}

// The trade-off: an edit that keeps the size and puts the time back (or damage on the disk that
// the system never notices) is trusted by the stamp, and found only by the full check.
TEST_F(Stamp, AnEditWithItsTimePutBackIsCaughtOnlyByTheFullCheck) {
  for (bool by_stamp : {true, false}) {
    SCOPED_TRACE(by_stamp ? "stamp" : "full");
    fake::reset();
    test_product().verify_by_stamp = by_stamp;
    start();
    file(u"lib\\core.dll").contents[5000] = 'X';  // size, time and identity as they were
    start();
    EXPECT_EQ(file(u"lib\\core.dll").contents == std::string(100000, 'c'), !by_stamp);
    EXPECT_EQ(fake::exists(stamp), by_stamp);  // the full check writes no stamp either
    EXPECT_EQ(fake::calls_starting_with("open_directory_listing").empty(), !by_stamp);
  }
}

// Without a usable stamp every file is read as by the full check, the changed one repaired, and a
// sound stamp written for the next start.
TEST_F(Stamp, AMissingOrDamagedStampFallsBackToReadingEveryFile) {
  struct Case {
    const char* what;
    void (*damage)(fake::File& stamp_file);
  };
  const Case cases[] = {
      {"missing", [](fake::File&) { fake::remove(stamp); }},
      {"a flipped bit in a record", [](fake::File& s) { s.contents[30] ^= 0x01; }},
      {"a flipped bit in its checksum", [](fake::File& s) { s.contents[5] ^= 0x01; }},
      {"cut short", [](fake::File& s) { s.contents.pop_back(); }},
      {"a byte too many", [](fake::File& s) { s.contents.push_back('\0'); }},
      {"empty", [](fake::File& s) { s.contents.clear(); }},
      {"another magic", [](fake::File& s) { s.contents[3] = 'X'; }},
      {"a folder in its place",
       [](fake::File& s) {
         s.contents.clear();
         s.directory = true;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake::reset();
    start();
    file(u"readme.txt").contents = "READ ME";  // time put back: only a read finds it
    c.damage(fake::machine().files[upper(stamp)]);
    start();
    EXPECT_EQ(payload_files_read().size(), tree.size());
    EXPECT_EQ(file(u"readme.txt").contents, "read me");
    if (std::string(c.what) == "a folder in its place") continue;  // nothing can replace a folder
    start();
    EXPECT_TRUE(payload_files_read().empty());
    EXPECT_TRUE(files_replaced().empty());
  }
}

// Another program may change a file after the start has checked it (read it, or trusted it by the
// old stamp) and before the new stamp is written: the new stamp must not vouch for contents that
// no start read. Here readme.txt is changed, size and time too, once `trigger` has been read whole.
TEST_F(Stamp, AFileChangedAfterItWasCheckedIsReadAgainByTheNextStart) {
  struct Case {
    const char* what;
    bool stamp_removed;
    const char16_t* touched;  // its time moved on before the start, its contents kept
    const char16_t* edited;   // a byte and its time changed before the start
    const char16_t* trigger;
  };
  const Case cases[] = {
      {"no stamp, the file itself just read", true, nullptr, nullptr, u"readme.txt"},
      {"no stamp, the file read before another", true, nullptr, nullptr, u"lib\\core.dll"},
      {"a stamp, the file read for its new time", false, u"readme.txt", nullptr, u"readme.txt"},
      {"a stamp, the file trusted unread while another is repaired", false, nullptr,
       u"lib\\core.dll", u"lib\\core.dll"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake::reset();
    start();
    if (c.stamp_removed) fake::remove(stamp);
    if (c.touched != nullptr) fake::touch(target + u"\\" + c.touched);
    if (c.edited != nullptr) {
      file(c.edited).contents[0] = 'X';
      fake::touch(target + u"\\" + c.edited);
    }
    bool changed = false;
    const std::u16string trigger = target + u"\\" + c.trigger;
    fake::machine().after_file_read_whole = [&](const std::u16string& path) {
      if (changed || path != trigger) return;
      changed = true;
      file(u"readme.txt").contents = "READ ME!";
      fake::touch(target + u"\\readme.txt");
    };
    start();
    fake::machine().after_file_read_whole = nullptr;
    ASSERT_TRUE(changed);
    ASSERT_TRUE(fake::exists(stamp));
    EXPECT_EQ(file(u"readme.txt").contents, "READ ME!");

    start();  // only the changed file is read, and it is repaired
    EXPECT_EQ(payload_files_read(), std::vector<std::string>{path_of(u"readme.txt")});
    EXPECT_EQ(file(u"readme.txt").contents, "read me");
    start();
    EXPECT_TRUE(payload_files_read().empty());
  }
}

// A stamp of another payload, or of another index, vouches for nothing, though every file's
// attributes are what it recorded.
TEST_F(Stamp, AStampOfAnotherPayloadTrustsNothing) {
  start();
  const std::vector<Entry> other_tree = {{u"app.exe", "MZ program"}, {u"readme.txt", "read me"},
                                         {u"empty.dat", ""}, {u"lib\\core.dll", "new core"},
                                         {u"lib\\plugins\\one.dll", "one"},
                                         {u"lib\\plugins\\two.dll", "two"}};
  const std::string other_payload = payload_test::payload_of(other_tree);
  const std::string other_index = payload_test::index_of(other_tree);
  use_payload(other_payload);
  use_entry_index(other_index);
  start();
  EXPECT_EQ(payload_files_read().size(), tree.size());
  EXPECT_EQ(file(u"lib\\core.dll").contents, "new core");
}

// A product built for the full check lists no folder and leaves no stamp, as before the stamp.
TEST_F(Stamp, TheFullCheckListsNoFolderAndWritesNoStamp) {
  test_product().verify_by_stamp = false;
  start();
  start();
  EXPECT_FALSE(fake::exists(stamp));
  EXPECT_EQ(payload_files_read().size(), tree.size());
  EXPECT_TRUE(fake::calls_starting_with("open_directory_listing").empty());
}

// A folder that cannot be listed leaves its files to be read; the others are still trusted.
TEST_F(Stamp, AFolderThatCannotBeListedHasItsFilesRead) {
  start();
  fake::fail("open_directory_listing", fake::error::access_denied, target + u"\\lib\\plugins");
  start();
  EXPECT_EQ(payload_files_read(), (std::vector<std::string>{path_of(u"lib\\plugins\\one.dll"),
                                                            path_of(u"lib\\plugins\\two.dll")}));
  EXPECT_TRUE(fake::calls_starting_with("open_file_for_writing").empty());
}

}  // namespace
