// The byte cursor's bounds and the one entry record decoder, over the records that the launcher's
// reader, the entry index and skorva-pack's lister must all judge alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_cursor.h"
#include "packer/payload/lister.h"
#include "payload/entry_index.h"
#include "payload/entry_record.h"
#include "support/payload_bytes.h"

namespace {

using payload_test::le;
using payload_test::name_bytes;
using payload_test::stored_crc_of;

// The pointer borrows the string's own buffer, so the tests keep each string in a variable that
// outlives the cursor.
const unsigned char* bytes_of(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

TEST(ByteCursor, AReadThatDoesNotFitFailsAndLeavesThePositionAsItWas) {
  const std::string data("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A", 10);
  // Ten bytes are in the span, so offset 7 with count 4 would need 11 and fails, while offset 10
  // with count 0 is an empty read at the end and succeeds. For offset 3 with count UINT64_MAX, a
  // check that added the two would get 2 and let it pass.
  struct Case {
    uint64_t offset;
    uint64_t count;
    bool fits;
  } cases[] = {
      {0, 10, true},          {0, 11, false},          {6, 4, true},
      {7, 4, false},          {10, 0, true},           {10, 1, false},
      {3, UINT64_MAX, false},      // a count that would wrap the offset round to within the span
      {1, UINT64_MAX - 0, false},
      {9, UINT64_MAX - 8, false},  // offset + count wraps to exactly the span's size
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << ", count " << c.count);
    ByteCursor cursor = cursor_over(bytes_of(data), data.size(), c.offset);
    // Starting from null shows that a refused take leaves the caller's pointer untouched.
    const unsigned char* taken = nullptr;
    EXPECT_EQ(cursor_take(cursor, c.count, taken), c.fits);
    if (c.fits) {
      EXPECT_EQ(taken, bytes_of(data) + c.offset);
      EXPECT_EQ(cursor.offset, c.offset + c.count);
    } else {
      EXPECT_EQ(taken, nullptr);
      EXPECT_EQ(cursor.offset, c.offset);
    }
  }
}

TEST(ByteCursor, FieldsAreReadLowByteFirstAndNeverPastTheEnd) {
  // The nine bytes split into fields of 2, 4 and 3: 34 12 gives 0x1234, and EF CD AB gives
  // 0xABCDEF, so a width need not be a power of two.
  const std::string data("\x34\x12\x78\x56\x34\x12\xEF\xCD\xAB", 9);
  ByteCursor cursor = cursor_over(bytes_of(data), data.size());
  uint64_t value = 0;
  ASSERT_TRUE(cursor_read_le(cursor, 2, value));
  EXPECT_EQ(value, 0x1234u);
  ASSERT_TRUE(cursor_read_le(cursor, 4, value));
  EXPECT_EQ(value, 0x12345678u);
  // A value no field here holds, so that a failed read which still wrote to its output would show.
  value = 7;
  EXPECT_FALSE(cursor_read_le(cursor, 4, value));  // three bytes are left
  EXPECT_EQ(value, 7u);
  EXPECT_EQ(cursor_left(cursor), 3u);
  ASSERT_TRUE(cursor_read_le(cursor, 3, value));
  EXPECT_EQ(value, 0xABCDEFu);
  EXPECT_FALSE(cursor_read_le(cursor, 1, value));
}

// Offset 9 in a span of 3 bytes is pulled back to the end. Left as it was, 3 - 9 in unsigned
// arithmetic would look like a huge number of bytes left.
TEST(ByteCursor, AStartBeyondTheSpanIsItsEnd) {
  const std::string data("abc");
  ByteCursor cursor = cursor_over(bytes_of(data), data.size(), 9);
  EXPECT_EQ(cursor_left(cursor), 0u);
  const unsigned char* taken = nullptr;
  EXPECT_FALSE(cursor_take(cursor, 1, taken));
}

struct RecordCase {
  const char* what;
  std::string bytes;  // the record as stored, without its contents
  EntryRecordStatus status;
};

// Both table-driven tests below use these rows. A row with status entry must describe the contents
// "abc", because the lister test appends those three bytes after the record.
std::vector<RecordCase> record_cases() {
  const std::string contents = "abc";
  const uint32_t checksum = stored_crc_of(contents);
  auto fields = [&](uint64_t size, uint32_t sum) { return le(size, 8) + le(sum, 4); };
  std::u16string longest;  // components of 9 units, within the rule's 255
  while (longest.size() + 10 <= 1023) longest += u"nnnnnnnnn\\";
  // The loop stops at 1020 units, after 102 components of ten units with their backslash. Three
  // more make 1023, and one more in the next row but one breaks the length limit alone.
  longest.append(1023 - longest.size(), u'n');
  return {
      {"a plain name", name_bytes(u"dir\\a.txt") + fields(3, checksum), EntryRecordStatus::entry},
      {"1023 units", name_bytes(longest) + fields(3, checksum), EntryRecordStatus::entry},
      {"the end marker", le(0, 2), EntryRecordStatus::end_marker},
      {"1024 units", name_bytes(longest + u'n') + fields(3, checksum),
       EntryRecordStatus::name_too_long},
      {"a climb out", name_bytes(u"..\\a.txt") + fields(3, checksum),
       EntryRecordStatus::name_breaks_rule},
      {"a device name", name_bytes(u"nul.txt") + fields(3, checksum),
       EntryRecordStatus::name_breaks_rule},
      {"a checksum of 0", name_bytes(u"a.txt") + fields(3, 0), EntryRecordStatus::checksum_zero},
      {"a name cut short", name_bytes(u"a.txt").substr(0, 5), EntryRecordStatus::ended_in_name},
      {"fields cut short", name_bytes(u"a.txt") + fields(3, checksum).substr(0, 11),
       EntryRecordStatus::ended_in_fields},
  };
}

TEST(EntryRecord, EachRecordIsDecodedToItsStatusInTheOrderOfItsBytes) {
  for (const RecordCase& c : record_cases()) {
    SCOPED_TRACE(c.what);
    ByteCursor cursor = cursor_over(bytes_of(c.bytes), c.bytes.size());
    // One unit more than the longest name leaves room for the terminator. The decoder writes
    // through record.name, so it must point at this buffer before the call.
    char16_t name[payload_format::max_name_units + 1];
    EntryRecord record;
    record.name = name;
    EXPECT_EQ(decode_entry_record(cursor_entry_source(cursor), record), c.status);
    if (c.status == EntryRecordStatus::entry) {
      EXPECT_EQ(cursor.offset, c.bytes.size());  // the whole record and nothing after it
      EXPECT_EQ(record.size, 3u);
      // The two strings are equal only if the first terminator stands exactly at name_units.
      EXPECT_EQ(std::u16string(name), std::u16string(name, record.name_units));
    }
    if (c.status == EntryRecordStatus::end_marker) EXPECT_EQ(cursor.offset, 2u);
  }
}

TEST(EntryRecord, TheNameAndFieldsComeOutAsStored) {
  // The bytes within each number all differ, so a swapped or shifted one would show. No contents
  // follow, and the decoder still accepts the huge size: it judges the record alone.
  const std::string bytes = name_bytes(u"sub\\\u00E9t\u00E9.txt") + le(0x0102030405060708, 8) +
                            le(0xA1B2C3D4, 4);
  ByteCursor cursor = cursor_over(bytes_of(bytes), bytes.size());
  char16_t name[payload_format::max_name_units + 1];
  EntryRecord record;
  record.name = name;
  ASSERT_EQ(decode_entry_record(cursor_entry_source(cursor), record), EntryRecordStatus::entry);
  EXPECT_EQ(std::u16string(name), u"sub\\\u00E9t\u00E9.txt");
  // The count is in UTF-16 units: 4 for the folder and its backslash, 3 for the accented stem, 4
  // for the extension.
  EXPECT_EQ(record.name_units, 11u);
  EXPECT_EQ(record.size, 0x0102030405060708u);
  EXPECT_EQ(record.checksum, 0xA1B2C3D4u);
}

// skorva-pack list takes a payload of one such record exactly when the decoder calls it an entry,
// and the launcher's entry index takes an index of it on the same terms.
TEST(EntryRecord, TheListerAndTheIndexJudgeEachRecordAsTheDecoderDoes) {
  for (const RecordCase& c : record_cases()) {
    SCOPED_TRACE(c.what);
    bool whole = c.status == EntryRecordStatus::entry;
    std::string stream = c.bytes;
    // Only a good record is completed with its contents and an end marker. The others stay as they
    // are, so the refusal comes from the record itself; a lone end marker is already a complete,
    // empty payload.
    if (whole) stream += "abc" + le(0, 2);
    std::string payload = payload_test::outer(payload_test::frame_of(stream));
    bool listed = true;
    try {
      packer::list_payload({bytes_of(payload), payload.size()});
    } catch (const packer::PayloadDamaged&) {
      listed = false;
    }
    EXPECT_EQ(listed, whole || c.status == EntryRecordStatus::end_marker);
    // With the fields cut to 11 of 12 bytes, for example, the marker's first zero byte would
    // become the checksum's last byte.
    if (c.status == EntryRecordStatus::end_marker || c.status == EntryRecordStatus::ended_in_name ||
        c.status == EntryRecordStatus::ended_in_fields) {
      continue;  // the index's own end marker would complete these bytes into another record
    }
    // An index stores no contents, so the record goes in without "abc".
    std::string index = payload_test::index_around(c.bytes);
    EXPECT_EQ(entry_index_is_valid(bytes_of(index), index.size()), whole);
  }
}

}  // namespace
