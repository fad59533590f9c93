#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "payload/decoding_thread.h"
#include "payload/reader.h"
#include "fake/fake.h"
#include "support/failure_text.h"
#include "support/payload_bytes.h"
#include "support/process_state.h"
#include "support/test_product.h"

namespace {

using payload_test::Entry;
using payload_test::first_read_failure;
using payload_test::le;
using payload_test::outer;
using payload_test::read_all;
using payload_test::read_entry;
using payload_test::ReadEntry;
using payload_test::start_reader;
using payload_test::stored_crc_of;
using payload_test::test_reader;

void expect_same(const std::vector<ReadEntry>& got, const std::vector<Entry>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(got[i].name == want[i].name);
    EXPECT_EQ(got[i].size, want[i].contents.size());
    EXPECT_EQ(got[i].checksum, stored_crc_of(want[i].contents));
    EXPECT_TRUE(got[i].contents == want[i].contents);
  }
}

std::string random_bytes(size_t size, unsigned seed) {
  std::mt19937 engine(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(engine());
  return bytes;
}

// The one four-byte string whose CRC-32 is 0.
const std::string zero_crc("\x9d\x0a\xd9\x6d", 4);

class PayloadReading : public ::testing::Test {
 protected:
  void SetUp() override { start_as_new_process(); }
  void TearDown() override { reset_test_product(); }
};

TEST_F(PayloadReading, RoundTripThroughTheWriter) {
  ASSERT_EQ(payload_test::crc_of(zero_crc), 0u);
  // The longest name the rule allows: 1023 units, in components of at most 255.
  std::u16string longest(1023, u'n');
  for (size_t at = 255; at < longest.size(); at += 256) longest[at] = u'\\';
  std::string compressible;
  for (int i = 0; compressible.size() < 700000; ++i)
    compressible += "line " + std::to_string(i) + "\n";
  const std::vector<Entry> entries = {
      {u"app.exe", random_bytes(300000, 1)},
      {u"empty.txt", ""},
      {u"zero\\crc.bin", zero_crc},
      {u"donn\u00e9es\\\u6587\u4ef6\\\U0001F600.txt", "non-ASCII"},
      {longest, "the longest name"},
      {u"logs\\big.log", compressible},
  };
  const std::string payload = payload_test::packed(entries);
  // Contents in the unpacking loop's chunks, a byte at a time, and each in one request.
  for (uint64_t chunk : {uint64_t{32768}, uint64_t{1}, uint64_t{7}, uint64_t{1} << 40}) {
    SCOPED_TRACE(chunk);
    std::vector<ReadEntry> got = read_all(payload, chunk);
    expect_same(got, entries);
  }
  std::vector<ReadEntry> got = read_all(payload);
  EXPECT_EQ(got[1].checksum, 1u);  // empty contents
  EXPECT_EQ(got[2].checksum, 1u);  // contents whose CRC is 0
}

// Contents taken where they lie in the window, as the unpacking writes them: every span holds
// between one byte and the most asked for, and the spans put together are the contents, across
// window ends and entries.
TEST_F(PayloadReading, SpansInTheWindowGiveTheContentsWithoutACopy) {
  const std::vector<Entry> entries = {{u"app.exe", random_bytes(300000, 3)},
                                      {u"one.txt", "x"},
                                      {u"big.bin", random_bytes(400001, 4)}};
  const std::string payload = payload_test::packed(entries);
  for (uint64_t most : {uint64_t{1}, uint64_t{7}, uint64_t{32768}, uint64_t{1} << 40}) {
    SCOPED_TRACE(most);
    ASSERT_FALSE(failed(payload_test::start_reader(payload)));
    PayloadEntry entry;
    for (const Entry& expected : entries) {
      ASSERT_FALSE(failed(read_payload_entry(payload_test::test_reader(), entry)));
      ASSERT_NE(entry.name.text[0], 0);
      std::string contents;
      for (uint64_t left = entry.size; left > 0;) {
        const unsigned char* bytes = nullptr;
        size_t span = 0;
        ASSERT_FALSE(failed(
            read_payload_span(payload_test::test_reader(), std::min(left, most), &bytes, &span)));
        ASSERT_GE(span, 1u);
        ASSERT_LE(span, std::min(left, most));
        contents.append(reinterpret_cast<const char*>(bytes), span);
        left -= span;
      }
      EXPECT_TRUE(contents == expected.contents);
    }
    EXPECT_FALSE(failed(read_payload_entry(payload_test::test_reader(), entry)));
    EXPECT_EQ(entry.name.text[0], 0);  // the end marker
    close_payload_reader(payload_test::test_reader());
  }
}

TEST_F(PayloadReading, ManySmallEntries) {
  std::vector<Entry> entries;
  for (int i = 0; i < 3000; ++i) {
    std::string n = std::to_string(i);
    entries.push_back({u"dir" + std::u16string(n.begin(), n.begin() + 1) + u"\\file" +
                           std::u16string(n.begin(), n.end()),
                       std::string(static_cast<size_t>(i % 97), static_cast<char>('a' + i % 26))});
  }
  expect_same(read_all(payload_test::packed(entries)), entries);
}

// The window is refilled in whole windows, so the second entry starting `gap` bytes before the
// window's end puts each byte of its name, size and checksum in turn on the boundary.
TEST_F(PayloadReading, FieldsAndUnitsStraddlingTheWindowEnd) {
  const std::u16string second_name = u"b\u00e9";  // 6 bytes with the terminator, then 8 + 4
  for (size_t gap = 1; gap <= 19; ++gap) {
    SCOPED_TRACE(gap);
    // The first entry takes 4 bytes of name and 12 of size and checksum before its contents.
    std::string filler = random_bytes(payload_window_size - gap - 16, static_cast<unsigned>(gap));
    const std::vector<Entry> entries = {{u"a", filler}, {second_name, "second"}};
    const std::string payload = payload_test::packed(entries);  // read in place: kept alive here
    ASSERT_EQ(failure_text(start_reader(payload)), "none");
    ReadEntry first, second, none;
    ASSERT_TRUE(read_entry(first, 32768));
    // The premise: the first window is full and ends `gap` bytes into the second entry.
    ASSERT_EQ(test_reader().window_size, payload_window_size);
    ASSERT_EQ(test_reader().window_taken, payload_window_size - gap);
    ASSERT_TRUE(read_entry(second, 32768));
    EXPECT_FALSE(read_entry(none, 32768));
    close_payload_reader(test_reader());
    EXPECT_TRUE(second.name == second_name);
    EXPECT_EQ(second.size, 6u);
    EXPECT_EQ(second.checksum, stored_crc_of("second"));
    EXPECT_EQ(second.contents, "second");
  }
}

// An empty frame ahead of the real one: the first refill yields no bytes while input remains, and
// the reader asks again instead of giving up.
TEST_F(PayloadReading, ARefillThatYieldsNothingIsFollowedByAnother) {
  const std::vector<Entry> entries = {{u"a.exe", "program"}};
  const std::string empty_frame = payload_test::frame_of("");
  const std::string payload =
      outer(empty_frame + payload_test::frame_of(payload_test::stream_of(entries)));

  // The premise, seen straight through zstd: the first call ends with the empty frame.
  ZSTD_DCtx* context = ZSTD_createDCtx();
  std::string window(payload_window_size, '\0');
  ZSTD_inBuffer input = {payload.data() + 3, payload.size() - 3, 0};
  ZSTD_outBuffer output = {window.data(), window.size(), 0};
  ASSERT_EQ(ZSTD_decompressStream(context, &output, &input), 0u);
  ASSERT_EQ(output.pos, 0u);
  ASSERT_LT(input.pos, input.size);
  ZSTD_freeDCtx(context);

  expect_same(read_all(payload), entries);
}

// After the end marker nothing more is asked of the decompressor: bytes after the frame, here
// neither zero fill nor trailer, are never looked at.
TEST_F(PayloadReading, NothingAfterTheEndMarkerIsRead) {
  const std::vector<Entry> entries = {{u"a.exe", "program"}, {u"b.dll", std::string(200000, 'b')}};
  const std::string payload =
      "QEV" + payload_test::frame_of(payload_test::stream_of(entries)) + "\xff\xff\xff garbage";
  expect_same(read_all(payload), entries);
}

// A payload that ends with its frame, without zero fill and trailer, is read to its end marker:
// nothing after the frame is needed. (zstd holds back the frame's last input byte until all
// output is out, so input remains for as long as output does.)
TEST_F(PayloadReading, APayloadEndingWithItsFrameIsRead) {
  std::string text;
  for (int i = 0; text.size() < 5 * payload_window_size; ++i)
    text += std::to_string(i * 7919) + ",";
  const std::vector<Entry> entries = {{u"a.csv", text}};
  expect_same(read_all("QEV" + payload_test::frame_of(payload_test::stream_of(entries))), entries);
}

TEST_F(PayloadReading, AWindowOfExactly2To27IsAccepted) {
  // Exponent 17 (window log 27), mantissa 0.
  std::vector<ReadEntry> got = read_all(payload_test::with_window_descriptor(17 << 3));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].contents, "program");
}

TEST_F(PayloadReading, EveryFailureIsReturnedWithItsKind) {
  const std::string dictionary = payload_test::dictionary_payload();
  ASSERT_EQ(ZSTD_getDictID_fromFrame(dictionary.data() + 3, dictionary.size() - 3), 4242u);
  // Whatever that byte was, a decode error or the frame's checksum catches it.
  std::string damaged_by_one_byte =
      payload_test::packed({{u"lib\\a.dll", std::string(5000, 'a')}, {u"b.txt", "text"}});
  damaged_by_one_byte[damaged_by_one_byte.size() / 2] ^= 0x55;
  const std::string good_stream =
      payload_test::stream_of({{u"a.exe", "program"}, {u"b.txt", "text"}});
  const std::string good_frame = payload_test::frame_of(good_stream);
  const std::string no_end_marker =
      payload_test::record({u"a.exe", "program"}) + payload_test::record({u"b.txt", "text"});
  const std::string size_beyond = payload_test::record(u"a.exe", 1000, 5, "program") + le(0, 2);
  const std::string bad_name = payload_test::record({u"a.exe", "program"}) +
                               payload_test::record({u"..\\b.txt", "text"}) + le(0, 2);
  const std::string stored_zero = payload_test::record({u"a.exe", "program"}) +
                                  payload_test::record(u"b.txt", 4, 0, "text") + le(0, 2);
  struct Case {
    const char* what;
    std::string payload;
    const char* failure;
  };
  const Case cases[] = {
      {"first magic byte wrong", "XEV" + good_frame, "header_missing"},
      {"second magic byte wrong", "QXV" + good_frame, "header_missing"},
      {"third magic byte wrong", "QEX" + good_frame, "header_missing"},
      {"lower-case magic", "qev" + good_frame, "header_missing"},
      {"shorter than the magic", "QE", "header_missing"},
      {"empty", "", "header_missing"},
      {"bytes that are no frame", outer("this is not a zstd frame at all"),
       "decode_failed"},
      {"magic alone", "QEV", "decode_failed"},
      {"frame cut in half", "QEV" + good_frame.substr(0, good_frame.size() / 2),
       "decode_failed"},
      {"frame cut in half, fill and trailer after it",
       outer(good_frame.substr(0, good_frame.size() / 2)), "decode_failed"},
      {"entry list without its end marker", outer(payload_test::frame_of(no_end_marker)),
       "decode_failed"},
      {"size beyond the stream", outer(payload_test::frame_of(size_beyond)),
       "decode_failed"},
      {"a name that breaks the entry name rule", outer(payload_test::frame_of(bad_name)),
       "decode_failed"},
      {"a stored checksum of 0", outer(payload_test::frame_of(stored_zero)),
       "decode_failed"},
      {"window of 2^28", payload_test::with_window_descriptor(18 << 3), "decode_failed"},
      {"window of 2^27 + 2^24", payload_test::with_window_descriptor(17 << 3 | 1),
       "decode_failed"},
      {"frame needing a dictionary", dictionary, "decode_failed"},
      {"a byte of the writer's frame changed", damaged_by_one_byte, "decode_failed"},
  };
  // Decoded on the reader's own thread (one processor) and ahead on a thread of its own.
  for (uint32_t processors : {1u, 2u}) {
    fake::machine().processor_count = processors;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " on " + std::to_string(processors));
      EXPECT_EQ(failure_text(first_read_failure(c.payload)), c.failure);
      // Whatever failed, no thread is left decoding.
      EXPECT_EQ(test_reader().decoding, nullptr);
    }
  }
}

TEST_F(PayloadReading, ANameOfMoreThan1023UnitsPassesTheNamesBound) {
  for (size_t units : {size_t{1023}, size_t{1024}, size_t{5000}}) {
    SCOPED_TRACE(units);
    // Components of 255 units and a backslash, so that the name breaks no other rule.
    std::u16string name;
    for (size_t i = 0; i < units; ++i) name += i % 256 == 255 ? u'\\' : u'x';
    const std::string payload =
        outer(payload_test::frame_of(payload_test::stream_of({{name, "contents"}})));
    ASSERT_EQ(failure_text(start_reader(payload)), "none");
    static PayloadEntry entry;
    Failure failure = read_payload_entry(test_reader(), entry);
    if (units <= 1023) {
      EXPECT_EQ(failure_text(failure), "none");
      EXPECT_EQ(wide_length(entry.name.text), units);
    } else {
      EXPECT_EQ(failure_text(failure), "bound_passed");
    }
    close_payload_reader(test_reader());
  }
}

}  // namespace

namespace {

// Where the contents of a frame's block `index` start, from the frame's block headers.
size_t block_contents_at(const std::string& frame, size_t index) {
  size_t at = ZSTD_frameHeaderSize(frame.data(), frame.size());
  for (size_t block = 0;; ++block) {
    uint32_t header = static_cast<unsigned char>(frame[at]) |
                      static_cast<unsigned char>(frame[at + 1]) << 8 |
                      static_cast<unsigned char>(frame[at + 2]) << 16;
    at += 3;
    if (block == index) return at;
    at += ((header >> 1) & 3) == 1 ? 1 : header >> 3;  // an RLE block stores one byte
  }
}

// Contents that repeat a 200 KiB pattern with a change every few KiB: the frame's matches reach
// back most of its window, across the start of the decoder's lap.
std::string echoing_bytes(size_t size, unsigned seed) {
  const std::string pattern = random_bytes(200 * 1024, seed);
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = pattern[i % pattern.size()];
  for (size_t i = 0; i < size; i += 1 + random() % 8192) bytes[i] = static_cast<char>(random());
  return bytes;
}

}  // namespace

// A frame many times longer than the decoder's round buffer: a window of 2^18 and no declared
// content size, so that the buffer holds the window and two blocks, and is lapped again and again
// in the middle of files; and more than three times the decoding thread's queue. Read whole,
// or up to the failure where the frame is damaged just after a lap's start or in its checksum, or
// cut short there: every entry handed out before the failure is whole and right, on one processor
// and on two with hand-overs of every size.
TEST_F(PayloadReading, AFrameThatLapsTheRoundBufferReadsAsItIsOrFailsAtItsDamage) {
  const std::vector<Entry> entries = {
      {u"app.exe", echoing_bytes(700001, 1)}, {u"one.txt", "x"},
      {u"data\\a.bin", echoing_bytes(1300000, 2)}, {u"data\\b.bin", random_bytes(300000, 3)},
      {u"data\\c.bin", echoing_bytes(900000, 4)},
  };
  const std::string frame = payload_test::frame_of(payload_test::stream_of(entries), 18, true);
  // The first block of the second lap: zstd's least buffer for the window holds that many whole
  // blocks.
  const size_t lapped =
      ZSTD_decodingBufferSize_min(size_t{1} << 18, ZSTD_CONTENTSIZE_UNKNOWN) / ZSTD_BLOCKSIZE_MAX;
  ASSERT_LT(lapped * ZSTD_BLOCKSIZE_MAX * 3, payload_test::stream_of(entries).size());
  ASSERT_LT(decoding_queue_bytes * 3, payload_test::stream_of(entries).size());
  auto damaged_at = [&](size_t at, size_t count) {
    std::string bytes = frame;
    for (size_t i = at; i < at + count; ++i) bytes[i] ^= 0x5a;
    return outer(bytes);
  };
  const uint64_t whole = payload_test::stream_of(entries).size();
  struct Case {
    const char* what;
    std::string payload;
    uint64_t sound;  // the stream's bytes before this offset decode as they were written
    const char* failure;
  };
  const Case cases[] = {
      {"whole", outer(frame), whole, "none"},
      {"a checksum that does not match", damaged_at(frame.size() - 4, 4), whole, "decode_failed"},
      {"damage after the first lap", damaged_at(block_contents_at(frame, lapped) + 100, 16),
       lapped * ZSTD_BLOCKSIZE_MAX, "decode_failed"},
      {"cut after the first lap", "QEV" + frame.substr(0, block_contents_at(frame, lapped) + 100),
       lapped * ZSTD_BLOCKSIZE_MAX, "decode_failed"},
  };
  const std::vector<uint32_t> hand_overs[] = {{}, {1, 7, 4096}, {131072, 3, 65536, 1}};
  for (uint32_t processors : {1u, 2u}) {
    for (const std::vector<uint32_t>& sizes : hand_overs) {
      fake::machine().processor_count = processors;
      set_decoding_block_sizes(sizes.data(), static_cast<uint32_t>(sizes.size()));
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " on " + std::to_string(processors) + ", " +
                     std::to_string(sizes.size()) + " hand-over sizes");
        ASSERT_EQ(failure_text(start_reader(c.payload)), "none");
        // The reader pauses before its first read, as behind a slow disk: a decoding thread must
        // wait for it instead of overwriting the slots it has not read.
        if (processors > 1) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Failure failure;
        size_t read = 0;
        uint64_t end = 0;  // of the entry read, in the stream
        for (ReadEntry entry; read_entry(entry, 32768, failure); ++read) {
          ASSERT_LT(read, entries.size());
          end += payload_test::record(entries[read]).size();
          EXPECT_TRUE(entry.name == entries[read].name);
          if (end <= c.sound) EXPECT_TRUE(entry.contents == entries[read].contents) << read;
        }
        close_payload_reader(test_reader());
        EXPECT_EQ(failure_text(failure), c.failure);
        if (!failed(failure)) EXPECT_EQ(read, entries.size());
      }
    }
  }
  set_decoding_block_sizes(nullptr, 0);
}

// Frames one after the other read as one stream, as zstd's streaming decoder reads them: a
// skippable frame passed over, and an entry stream cut in the middle of a file into two frames
// whose windows differ, so that the second needs a larger buffer or fits the first one's, also
// while the reader, paused at first, still has the first frame's last blocks to read.
TEST_F(PayloadReading, SkippableAndConcatenatedFramesReadAsOneStream) {
  const std::vector<Entry> entries = {{u"app.exe", echoing_bytes(300000, 5)},
                                      {u"b.bin", random_bytes(200000, 6)}, {u"c.txt", "c"}};
  const std::string stream = payload_test::stream_of(entries);
  const std::string skippable = le(0x184D2A50, 4) + le(5, 4) + "skip!";
  const size_t cut = 250000;  // in app.exe's contents
  const std::string head = stream.substr(0, cut), tail = stream.substr(cut);
  const std::string payloads[] = {
      outer(skippable + payload_test::frame_of(stream)),
      outer(payload_test::frame_of(head, 17) + skippable + payload_test::frame_of(tail, 20, true)),
      outer(payload_test::frame_of(head, 20, true) + payload_test::frame_of(tail, 17)),
  };
  const std::vector<uint32_t> hand_overs[] = {{}, {1, 7, 4096}};
  for (uint32_t processors : {1u, 2u}) {
    for (const std::vector<uint32_t>& sizes : hand_overs) {
      fake::machine().processor_count = processors;
      set_decoding_block_sizes(sizes.data(), static_cast<uint32_t>(sizes.size()));
      for (size_t i = 0; i < std::size(payloads); ++i) {
        SCOPED_TRACE(std::to_string(i) + " on " + std::to_string(processors) + ", " +
                     std::to_string(sizes.size()) + " hand-over sizes");
        ASSERT_EQ(failure_text(start_reader(payloads[i])), "none");
        if (processors > 1) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::vector<ReadEntry> got;
        for (ReadEntry entry; read_entry(entry, 32768);) got.push_back(entry);
        close_payload_reader(test_reader());
        expect_same(got, entries);
      }
    }
  }
  set_decoding_block_sizes(nullptr, 0);
}
