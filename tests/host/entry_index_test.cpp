// The entry index: its reader (shared by the launcher and skorva-pack list), the packer's writer,
// and the launcher's start over the fake platform when the product carries one.
#include "payload/entry_index.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "launcher/run.h"
#include "packer/payload/lister.h"
#include "packer/payload/writer.h"
#include "payload/entry_index.h"
#include "payload/reader.h"
#include "payload/unpack.h"
#include "fake/fake.h"
#include "support/failure_text.h"
#include "support/payload_bytes.h"
#include "support/process_state.h"
#include "support/test_product.h"
#include "support/test_tree.h"

namespace {

using payload_test::Entry;
using payload_test::index_around;
using payload_test::index_of;
using payload_test::index_record;
using payload_test::le;
using payload_test::stored_crc_of;

const std::vector<Entry>& tree = six_file_tree();

bool valid(const std::string& index) {
  return entry_index_is_valid(reinterpret_cast<const unsigned char*>(index.data()), index.size());
}

// ---- The reader ---------------------------------------------------------------------------------

struct IndexCase {
  const char* what;
  std::string bytes;
  bool valid;
};

TEST(EntryIndexReader, AcceptsOnlyAWholeIndexWithItsOwnChecksum) {
  const std::string good = index_of(tree);
  std::string flipped_entry_bit = good;
  flipped_entry_bit[20] ^= 0x04;
  std::string flipped_checksum_bit = good;
  flipped_checksum_bit[5] ^= 0x01;
  std::string other_magic = good;
  other_magic[3] = 'X';
  // Components of at most 255 units, as the entry name rule wants them.
  const std::u16string part(200, u'n');
  const std::u16string name_1023 = part + u"\\" + part + u"\\" + part + u"\\" + part + u"\\" +
                                   std::u16string(219, u'n');
  const std::u16string name_1024 = name_1023 + u"n";

  const IndexCase cases[] = {
      {"the index of a tree", good, true},
      {"no entries, only the end marker", index_around(""), true},
      {"a name of 1023 units", index_around(index_record(name_1023, 1, 5)), true},
      {"a name of 1024 units", index_around(index_record(name_1024, 1, 5)), false},
      {"a stored checksum of 0", index_around(index_record(u"a", 0, 0)), false},
      {"a name that climbs out", index_around(index_record(u"..\\a", 1, 5)), false},
      {"a name of a device", index_around(index_record(u"lib\\nul.txt", 1, 5)), false},
      {"a flipped bit in an entry", flipped_entry_bit, false},
      {"a flipped bit in the checksum", flipped_checksum_bit, false},
      {"another magic", other_magic, false},
      {"a byte after the end marker", index_around(index_record(u"a", 1, 5)) + std::string(1, '\0'),
       false},
      {"cut within the end marker", good.substr(0, good.size() - 1), false},
      {"nothing but the header", good.substr(0, 8), false},
      {"empty", "", false},
  };
  for (const IndexCase& c : cases) EXPECT_EQ(valid(c.bytes), c.valid) << c.what;

  // Bytes whose own checksum is right but whose entries break the layout are refused as well.
  const std::string broken_layouts[] = {
      "",                                        // no end marker
      index_record(u"a", 1, 5).substr(0, 10),    // cut inside the size
      index_record(u"a", 1, 5) + "\x01",         // an odd byte before the end
  };
  for (const std::string& entries : broken_layouts) {
    std::string covered = entries;
    std::string index = "QEVI" + le(payload_test::crc_of(covered), 4) + covered;
    EXPECT_FALSE(valid(index)) << index.size() << " bytes";
  }
  EXPECT_FALSE(entry_index_is_valid(nullptr, 0));
}

TEST(EntryIndexReader, HandsOutTheEntriesInOrder) {
  const std::string index = index_of(tree);
  const auto* bytes = reinterpret_cast<const unsigned char*>(index.data());
  ASSERT_TRUE(valid(index));
  uint64_t offset = first_index_entry;
  IndexEntry entry;
  for (const Entry& expected : tree) {
    ASSERT_TRUE(next_index_entry(bytes, index.size(), offset, entry));
    char16_t name[1024];
    copy_index_name(entry, name);
    EXPECT_EQ(std::u16string(name), expected.name);
    EXPECT_TRUE(index_name_equals(entry, expected.name.c_str()));
    EXPECT_FALSE(index_name_equals(entry, (expected.name + u"x").c_str()));
    EXPECT_FALSE(index_name_equals(entry, expected.name.substr(1).c_str()));
    EXPECT_EQ(entry.size, expected.contents.size());
    EXPECT_EQ(entry.checksum, stored_crc_of(expected.contents));
  }
  uint64_t at_end = offset;
  EXPECT_FALSE(next_index_entry(bytes, index.size(), offset, entry));
  EXPECT_EQ(offset, at_end);
  EXPECT_EQ(offset + 2, index.size());
}

// ---- The packer's writer --------------------------------------------------------------------------

class StringSink : public packer::ByteSink {
 public:
  void write(const void* data, size_t size) override {
    bytes.append(static_cast<const char*>(data), size);
  }
  std::string bytes;
};

TEST(EntryIndexWriter, ThePayloadWriterGivesTheIndexOfWhatItWrote) {
  uint64_t stream_size = 2;
  for (const Entry& entry : tree) {
    stream_size += packer::entry_record_size(entry.name.size(), entry.contents.size());
  }
  StringSink sink;
  packer::PayloadWriter writer(sink, stream_size, 3);
  for (const Entry& entry : tree) {
    writer.begin_entry(entry.name, entry.contents.size(), stored_crc_of(entry.contents));
    EXPECT_THROW(writer.entry_index(), std::logic_error);
    writer.write_contents(entry.contents.data(), entry.contents.size());
  }
  writer.finish();
  EXPECT_EQ(writer.entry_index(), index_of(tree));
  // The payload of the same run is the one the index describes.
  EXPECT_EQ(sink.bytes, payload_test::packed(tree));
}

// `skorva-pack list` reads both a launcher's payload and its index, and refuses a disagreement.
TEST(EntryIndexCheck, AnIndexMustListThePayloadsEntriesExactly) {
  const std::string payload = payload_test::packed(tree);
  const std::vector<packer::ListedEntry> entries = packer::list_payload(
      {reinterpret_cast<const unsigned char*>(payload.data()), payload.size()});
  auto check = [&](const std::string& index) {
    packer::check_entry_index({reinterpret_cast<const unsigned char*>(index.data()), index.size()},
                              entries);
  };
  auto records = [](std::vector<Entry> listed, const std::u16string& changed_name,
                    uint64_t size_change, uint32_t checksum_change) {
    std::string bytes;
    for (const Entry& entry : listed) {
      bool changed = entry.name == changed_name;
      bytes += index_record(entry.name, entry.contents.size() + (changed ? size_change : 0),
                            stored_crc_of(entry.contents) ^ (changed ? checksum_change : 0));
    }
    return index_around(bytes);
  };
  EXPECT_NO_THROW(check(index_of(tree)));

  std::vector<Entry> fewer(tree.begin(), tree.end() - 1);
  std::vector<Entry> more = tree;
  more.push_back({u"extra.txt", "x"});
  std::vector<Entry> renamed = tree;
  renamed[2].name = u"Empty.dat";
  std::vector<Entry> reordered = tree;
  std::swap(reordered[1], reordered[2]);
  std::string damaged = index_of(tree);
  damaged[10] ^= 0x20;
  const std::pair<std::string, std::string> refused[] = {
      {index_of(fewer), "its entry index lists fewer entries than its payload holds"},
      {index_of(more), "its entry index lists more entries than its payload holds"},
      {index_of(renamed), "its entry index and its payload disagree about 'empty.dat'"},
      {index_of(reordered), "its entry index and its payload disagree about 'readme.txt'"},
      {records(tree, u"lib\\core.dll", 1, 0),
       "its entry index and its payload disagree about 'lib\\core.dll'"},
      {records(tree, u"app.exe", 0, 0x80000000),
       "its entry index and its payload disagree about 'app.exe'"},
      {damaged, "its entry index is damaged"},
      {"", "its entry index is damaged"},
  };
  for (const auto& [index, reason] : refused) {
    try {
      check(index);
      ADD_FAILURE() << "accepted; expected: " << reason;
    } catch (const packer::PayloadDamaged& refusal) {
      EXPECT_EQ(std::string(refusal.what()), reason);
    }
  }
}

// ---- The launcher's start with an index -------------------------------------------------------

const std::u16string target = u"C:\\Users\\u\\AppData\\Local\\Brindlemoor\\Quillfeather\\1.20";

std::string path_of(const std::u16string& name) { return fake::utf8(target + u"\\" + name); }

class UnpackingWithIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    start_as_new_process();
    payload = payload_test::payload_of(tree);
    index = index_of(tree);
    use_payload(payload);
    use_entry_index(index);
  }
  void TearDown() override { reset_test_product(); }

  // One launcher start, from a fresh process-wide state, as far as the unpacking stage goes.
  void start() { EXPECT_EQ(failure_text(run_unpacking_stage(target)), "none"); }
  std::string failing_start() { return failure_text(run_unpacking_stage(target)); }

  std::string contents(const std::u16string& name) {
    const fake::File* file = fake::find(target + u"\\" + name);
    return file == nullptr ? "(missing)" : file->contents;
  }

  // How often each path was opened for reading, and read from, in the last start.
  std::map<std::string, int> count_calls(const std::string& call) {
    std::map<std::string, int> counts;
    for (const auto& logged : fake::calls_starting_with(call + " ")) {
      ++counts[logged.substr(call.size() + 1)];
    }
    return counts;
  }

  void expect_intact_tree() {
    for (const Entry& entry : tree) EXPECT_EQ(contents(entry.name), entry.contents);
  }

  std::string payload;
  std::string index;
};

TEST_F(UnpackingWithIndex, AFirstStartWritesEveryEntryAndReadsNoFile) {
  start();
  expect_intact_tree();
  EXPECT_EQ(std::u16string(test_run().context.child_path.text), target + u"\\app.exe");
  EXPECT_EQ(fake::calls_starting_with("replace_file").size(), tree.size());
  // The walk stops at the first entry, which is missing; the others are tested once, in the
  // stream, but for those in a folder that this start has made: nothing can be there.
  EXPECT_EQ(count_calls("open_file_for_reading"),
            (std::map<std::string, int>{{path_of(u"app.exe"), 1},
                                        {path_of(u"lib\\core.dll"), 1},
                                        {path_of(u"lib\\plugins\\one.dll"), 1}}));
  EXPECT_TRUE(fake::calls_starting_with("read_file").empty());
  EXPECT_TRUE(fake::machine().open_handles.empty());
}

TEST_F(UnpackingWithIndex, AnIntactTreeMakesNoDecompressorAndWritesNothing) {
  start();
  // Nothing of the payload beyond its header is looked at: a frame of nonsense goes unnoticed.
  std::string nonsense = "QEV" + std::string(64, 'x');
  use_payload(nonsense);
  start();
  EXPECT_EQ(test_run().work.payload_reader.window, nullptr);
  EXPECT_EQ(test_run().work.payload_reader.context, nullptr);
  EXPECT_TRUE(fake::calls_starting_with("replace_file").empty());
  EXPECT_TRUE(fake::calls_starting_with("create_directory").empty());
  EXPECT_EQ(std::u16string(test_run().context.child_path.text), target + u"\\app.exe");
  for (const Entry& entry : tree) {
    EXPECT_EQ(count_calls("open_file_for_reading")[path_of(entry.name)], 1) << path_of(entry.name);
  }
  expect_intact_tree();
  const auto& calls = fake::machine().calls;
  EXPECT_EQ(calls.front().rfind("acquire_named_lock ", 0), 0u);
  EXPECT_EQ(calls.back(), "release_named_lock");
  EXPECT_TRUE(fake::machine().open_handles.empty());
}

TEST_F(UnpackingWithIndex, OneChangedFileInTheMiddleIsTheOnlyOneWrittenAndNoFileIsReadTwice) {
  start();
  fake::add_file(target + u"\\lib\\core.dll", std::string(100000, 'C'));  // the same length
  start();
  EXPECT_EQ(fake::calls_starting_with("replace_file"),
            std::vector<std::string>{"replace_file " + path_of(u"lib\\core.dll")});
  for (const Entry& entry : tree) {
    EXPECT_EQ(count_calls("open_file_for_reading")[path_of(entry.name)], 1) << path_of(entry.name);
  }
  // The changed file was read once, by the walk, before anything was decoded.
  EXPECT_EQ(count_calls("read_file")[path_of(u"lib\\core.dll")], 2);  // its bytes, then the end
  expect_intact_tree();
  EXPECT_EQ(test_run().work.payload_reader.window, nullptr);  // closed at the end marker
  EXPECT_TRUE(fake::machine().open_handles.empty());
}

TEST_F(UnpackingWithIndex, AFileOfAnotherLengthIsWrittenWithoutBeingRead) {
  start();
  fake::add_file(target + u"\\readme.txt", "read me, and more");
  start();
  EXPECT_EQ(count_calls("read_file").count(path_of(u"readme.txt")), 0u);
  EXPECT_EQ(fake::calls_starting_with("replace_file"),
            std::vector<std::string>{"replace_file " + path_of(u"readme.txt")});
  expect_intact_tree();
}

TEST_F(UnpackingWithIndex, ARemovedFileIsWrittenAndNothingElse) {
  start();
  fake::remove(target + u"\\lib\\plugins\\one.dll");
  start();
  EXPECT_EQ(fake::calls_starting_with("replace_file"),
            std::vector<std::string>{"replace_file " + path_of(u"lib\\plugins\\one.dll")});
  expect_intact_tree();
}

// A launcher whose index is missing or broken unpacks by the stream alone, exactly as without one.
TEST_F(UnpackingWithIndex, AMissingOrBrokenIndexFallsBackToTheStream) {
  start();
  fake::add_file(target + u"\\readme.txt", "READ ME");
  const fake::Machine before = fake::machine();
  reset_test_product();
  use_payload(payload);
  start();
  const std::vector<std::string> stream_calls = fake::machine().calls;
  ASSERT_EQ(fake::calls_starting_with("replace_file").size(), 1u);

  std::string bad_checksum = index;
  bad_checksum[4] ^= 0x10;
  std::string bad_entry = index;
  bad_entry[index.size() - 3] ^= 0x01;
  const std::pair<const char*, std::string> broken[] = {
      {"an index whose checksum does not match", bad_checksum},
      {"an index with a damaged entry", bad_entry},
      {"an index cut short", index.substr(0, index.size() - 2)},
      {"an empty index record", ""},
  };
  for (const auto& [what, bytes] : broken) {
    SCOPED_TRACE(what);
    fake::machine() = before;
    use_entry_index(bytes);
    start();
    EXPECT_EQ(fake::machine().calls, stream_calls);
    expect_intact_tree();

    // The stream is decoded: a damaged frame is found even over an intact tree.
    std::string nonsense = "QEV" + std::string(64, 'x');
    use_payload(nonsense);
    EXPECT_EQ(failing_start(), "decode_failed");
    use_payload(payload);
  }
}

// Where the index and the stream differ, the stream decides: the file is tested against the
// stream's entry, as a launcher without an index tests it.
TEST_F(UnpackingWithIndex, AnEntryTheIndexDescribesOtherwiseIsTestedAgainstTheStream) {
  start();
  std::string entries;
  for (const Entry& entry : tree) {
    uint32_t checksum = stored_crc_of(entry.contents);
    // The index claims another checksum for the second entry, whose file is intact.
    if (entry.name == u"readme.txt") checksum ^= 0x100;
    entries += index_record(entry.name, entry.contents.size(), checksum);
  }
  std::string disagreeing = index_around(entries);
  use_entry_index(disagreeing);
  start();
  EXPECT_TRUE(fake::calls_starting_with("replace_file").empty());
  EXPECT_EQ(count_calls("open_file_for_reading")[path_of(u"readme.txt")], 2);
  expect_intact_tree();

  // An index that names another first entry: the child is still the stream's first entry.
  std::string other_child = index_around(index_record(u"other.exe", 2, 7) + entries);
  use_entry_index(other_child);
  start();
  EXPECT_EQ(std::u16string(test_run().context.child_path.text), target + u"\\app.exe");
  EXPECT_TRUE(fake::calls_starting_with("replace_file").empty());
  EXPECT_FALSE(fake::exists(target + u"\\other.exe"));
}

TEST_F(UnpackingWithIndex, AMissingHeaderIsReportedBeforeAnyFileIsTouched) {
  start();
  std::string other_magic = payload;
  other_magic[0] = 'X';
  use_payload(other_magic);
  EXPECT_EQ(failing_start(), "header_missing");
  EXPECT_TRUE(fake::machine().calls.empty());  // no file opened, no lock taken
}

}  // namespace
