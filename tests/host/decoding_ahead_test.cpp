// Decoding ahead on a second thread over the fake platform: the tree, the calls and every failure's
// message and status are those of decoding on the unpacking thread, whatever the hand-over sizes,
// and the next start repairs what a failed one left.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "fake/fake.h"
#include "launcher/run.h"
#include "payload/decoding_thread.h"
#include "payload/reader.h"
#include "support/failure_text.h"
#include "support/payload_bytes.h"
#include "support/process_state.h"
#include "support/test_product.h"
#include "target_dir/temporary_name.h"

namespace {

using payload_test::Entry;

const std::u16string target = u"C:\\Users\\u\\AppData\\Local\\Brindlemoor\\Quillfeather\\1.20";

std::string varied_bytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  // Runs of repeats between random bytes: the frame's blocks decode at different speeds.
  for (size_t i = 0; i < size; ++i) {
    bytes[i] = (random() % 4 == 0) ? static_cast<char>(random()) : static_cast<char>(i / 97);
  }
  return bytes;
}

// Several windows' worth after the file that fails, so that the decoding thread is still at work.
const std::vector<Entry> tree = {
    {u"app.exe", "MZ program"},
    {u"lib\\core.dll", varied_bytes(300000, 1)},
    {u"readme.txt", "read me"},
    {u"empty.dat", ""},
    {u"data\\one.bin", varied_bytes(900000, 2)},
    {u"data\\two.bin", varied_bytes(700001, 3)},
    {u"data\\deep\\three.bin", varied_bytes(5, 4)},
};

using Files = std::map<std::u16string, std::string>;  // a file's path: its contents

// The seam calls with each run of writes to one file taken as one: contents are written as the
// decoder hands them over, so the number of writes follows the hand-over sizes; the bytes written
// are compared through the tree.
std::vector<std::string> calls_with_writes_joined() {
  std::vector<std::string> joined;
  for (const std::string& call : fake::machine().calls) {
    if (call.rfind("write_file ", 0) == 0 && !joined.empty() && joined.back() == call) continue;
    joined.push_back(call);
  }
  return joined;
}

Files tree_on_machine() {
  Files files;
  for (const auto& [key, file] : fake::machine().files) {
    if (!file.directory) files[file.path] = file.contents;
  }
  return files;
}

class DecodingAhead : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    reset_test_product();
    payload = payload_test::packed(tree);
    use_payload(payload);
  }
  void TearDown() override {
    forget_process_state();
    set_decoding_block_sizes(nullptr, 0);
    reset_test_product();
  }

  void start() { EXPECT_EQ(failure_text(run_unpacking_stage(target)), "none"); }

  // One start on a fresh machine with `processors` processors and `fail` made to fail: its
  // failure as failure_text gives it. What it left stays on the machine.
  std::string failing_start(uint32_t processors, const fake::Failure& fail) {
    fake::reset();
    fake::machine().processor_count = processors;
    fake::machine().failures.push_back(fail);
    return failure_text(run_unpacking_stage(target));
  }

  void expect_intact_tree() {
    for (const Entry& entry : tree) {
      const fake::File* file = fake::find(target + u"\\" + entry.name);
      ASSERT_NE(file, nullptr) << fake::utf8(entry.name);
      EXPECT_TRUE(file->contents == entry.contents) << fake::utf8(entry.name);
    }
  }

  std::string payload;
};

// Hand-overs of random sizes, from single bytes to whole windows, give the tree, the seam calls in
// their order (the decoding thread makes none) and hence every written file's checksum that one
// thread gives.
TEST_F(DecodingAhead, RandomHandOverSizesGiveWhatOneThreadGives) {
  fake::machine().processor_count = 1;
  start();
  const Files one_thread = tree_on_machine();
  const std::vector<std::string> one_thread_calls = calls_with_writes_joined();
  EXPECT_EQ(fake::machine().threads_started, 0);
  expect_intact_tree();

  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(seed);
    std::vector<uint32_t> sizes(1 + random() % 40);
    for (uint32_t& size : sizes) {
      uint32_t kind = random() % 3;
      size = kind == 0   ? 1 + random() % 16
             : kind == 1 ? 1 + random() % 4096
                         : 1 + random() % static_cast<uint32_t>(payload_window_size);
    }
    set_decoding_block_sizes(sizes.data(), static_cast<uint32_t>(sizes.size()));
    fake::reset();
    start();
    EXPECT_EQ(fake::machine().threads_started, 1);
    EXPECT_TRUE(tree_on_machine() == one_thread);
    EXPECT_EQ(calls_with_writes_joined(), one_thread_calls);
    EXPECT_EQ(test_run().work.payload_reader.decoding, nullptr);  // stopped and joined at the end marker
  }
}

// Decoding ahead pays only for a stream long enough: one that its frame declares shorter than the
// least is decoded on the reader's own thread; one of unknown length is decoded ahead.
TEST_F(DecodingAhead, AStreamDeclaredShorterThanTheLeastIsDecodedOnTheReadersThread) {
  std::vector<Entry> larger = tree;
  larger.push_back({u"data\\large.bin", varied_bytes(decoding_ahead_least_bytes, 5)});
  struct Case {
    const char* what;
    std::string bytes;
    bool ahead;
  };
  const Case cases[] = {
      {"declared shorter", payload_test::packed(tree), false},
      {"declared longer", payload_test::packed(larger), true},
      {"of no declared length", payload_test::payload_of(tree), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fake::reset();
    set_decoding_ahead_least_bytes(decoding_ahead_least_bytes);
    PayloadReader reader = {};
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.bytes.data());
    ASSERT_EQ(failure_text(open_payload_reader(reader, bytes, c.bytes.size())), "none");
    EXPECT_EQ(reader.decoding != nullptr, c.ahead);
    EXPECT_EQ(fake::machine().threads_started, c.ahead ? 1 : 0);
    PayloadEntry entry;
    EXPECT_EQ(failure_text(read_payload_entry(reader, entry)), "none");
    EXPECT_EQ(std::u16string(entry.name.text), u"app.exe");
    close_payload_reader(reader);
  }
  set_decoding_ahead_least_bytes(0);
}

// No second thread to be had: the start decodes on its own thread, as on one processor.
TEST_F(DecodingAhead, WithoutASecondThreadTheStartDecodesOnItsOwn) {
  fake::machine().threads_refused = true;
  start();
  EXPECT_EQ(fake::machine().threads_started, 0);
  expect_intact_tree();
}

// A failure on either side, met while the other thread is still at work, ends the start with the
// failure of one thread, with the decoding thread stopped, leaves the same files, and the next
// start repairs the tree.
TEST_F(DecodingAhead, AFailureOnEitherSideEndsAsWithOneThreadAndIsRepaired) {
  TemporaryPathBuffer core_temporary;
  temporary_path_beside((target + u"\\lib\\core.dll").c_str(), core_temporary);
  std::string cut = payload;
  cut.resize(payload.size() * 2 / 3);  // the input runs out in the middle of the frame
  std::string flipped = payload;
  for (size_t i = payload.size() / 2; i < payload.size() / 2 + 64; ++i) flipped[i] ^= 0x5a;
  struct Case {
    const char* what;
    const std::string* bytes;  // the payload of the failing start
    fake::Failure fail;
    std::string failure;
  };
  const Case cases[] = {
      {"disk full while writing", &payload,
       {"write_file", core_temporary.text, fake::error::disk_full, -1},
       "unpack_write_failed [112]"},
      {"the file cannot be opened", &payload,
       {"open_file_for_writing", u"", fake::error::access_denied, -1},
       "open_failed '" + fake::utf8(target) + "\\app.exe'"},
      {"the frame cut short", &cut, {"none", u"", 0, -1}, "decode_failed"},
      {"the frame damaged in the middle", &flipped, {"none", u"", 0, -1}, "decode_failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    use_payload(*c.bytes);
    EXPECT_EQ(failing_start(1, c.fail), c.failure);
    EXPECT_EQ(fake::machine().threads_started, 0);
    const Files left_by_one = tree_on_machine();
    EXPECT_EQ(failing_start(2, c.fail), c.failure);
    EXPECT_EQ(fake::machine().threads_started, 1);
    EXPECT_EQ(test_run().work.payload_reader.decoding, nullptr);
    // The stage closed what it opened, each once: the lock, the file it was writing.
    EXPECT_TRUE(fake::machine().open_handles.empty());
    EXPECT_TRUE(fake::machine().handle_misuse.empty());
    EXPECT_TRUE(tree_on_machine() == left_by_one);

    fake::machine().failures.clear();
    use_payload(payload);
    start();
    expect_intact_tree();
  }
}

// Over an intact tree every entry is skipped: a stream that breaks off there ends the start with
// the decode failure all the same, on either side, and touches no file.
TEST_F(DecodingAhead, AStreamThatBreaksOffOverAnIntactTreeIsTheDecodeFailure) {
  start();
  std::string cut = payload;
  cut.resize(payload.size() * 2 / 3);
  use_payload(cut);
  for (uint32_t processors : {1u, 2u}) {
    SCOPED_TRACE(processors);
    fake::machine().processor_count = processors;
    EXPECT_EQ(failure_text(run_unpacking_stage(target)), "decode_failed");
    EXPECT_TRUE(fake::calls_starting_with("open_file_for_writing").empty());
    EXPECT_EQ(test_run().work.payload_reader.decoding, nullptr);
    EXPECT_TRUE(fake::machine().open_handles.empty());
    expect_intact_tree();
  }
  use_payload(payload);
}

}  // namespace
