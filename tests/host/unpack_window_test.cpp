// The progress window of a windowed product: when it opens (after half a second with as long
// again to go), what moves its bar, when it closes, and when it never opens; and the progress that
// the unpacking reports to it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fake/fake.h"
#include "launcher/unpack_window.h"
#include "payload/unpack.h"
#include "support/failure_text.h"
#include "support/payload_bytes.h"
#include "support/process_state.h"
#include "support/test_product.h"

namespace {

using payload_test::Entry;

// The window's calls in the fake's log, in order.
std::vector<std::string> window_calls() {
  std::vector<std::string> calls;
  for (const std::string& call : fake::machine().calls) {
    if (call.rfind("progress_window_", 0) == 0) calls.push_back(call);
  }
  return calls;
}

class UnpackWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    reset_test_product();
    forget_process_state();
    fake::machine().windowed = true;
  }
  void TearDown() override {
    forget_process_state();
    reset_test_product();
  }

  // Progress of `done` of 1000 bytes reported `ms` after the first report.
  struct Step {
    uint64_t ms, done;
  };
  std::vector<std::string> run(const std::vector<Step>& steps) {
    follow_unpacking_in_window(test_product());
    const uint64_t start = fake::machine().tick_count_milliseconds;
    for (const Step& step : steps) {
      fake::machine().tick_count_milliseconds = start + step.ms;
      if (unpack_progress != nullptr) unpack_progress(step.done, 1000);
    }
    close_unpack_window();
    return window_calls();
  }
};

TEST_F(UnpackWindowTest, OpensAfterHalfASecondWithAsLongAgainToGoAndClosesAtTheEnd) {
  EXPECT_EQ(run({{0, 10}, {200, 100}, {499, 200}, {500, 250}, {800, 400}, {801, 400}, {1900, 1000}}),
            (std::vector<std::string>{"progress_window_open Brindlemoor Quillfeather",
                                      "progress_window_update 250", "progress_window_update 400",
                                      "progress_window_update 1000", "progress_window_close"}));
}

TEST_F(UnpackWindowTest, NoWindowForAStartThatEndsSoonerOrIsNearItsEnd) {
  const std::pair<const char*, std::vector<Step>> cases[] = {
      {"ends within half a second", {{0, 10}, {300, 500}, {499, 1000}}},
      // At 0.6 s 70% is done: the rest takes about 0.26 s.
      {"near its end at half a second", {{0, 10}, {600, 700}, {700, 800}, {900, 1000}}},
      // At 0.5 s, 501 of 1000: what is left takes just under another 0.5 s. Later steps, slower
      // as they may be, open nothing either: the window would come too late to help.
      {"just under as long again", {{0, 0}, {500, 501}, {2000, 600}, {4000, 1000}}},
      {"done at the first look", {{0, 1000}, {600, 1000}}},
  };
  for (const auto& [what, steps] : cases) {
    SCOPED_TRACE(what);
    fake::reset();
    fake::machine().windowed = true;
    forget_process_state();
    EXPECT_EQ(run(steps), std::vector<std::string>{});
  }
}

TEST_F(UnpackWindowTest, NeverForAConsoleProductNorWhenTheProductTurnsItOff) {
  fake::machine().windowed = false;
  EXPECT_EQ(run({{0, 10}, {600, 100}, {2000, 1000}}), std::vector<std::string>{});
  fake::reset();
  forget_process_state();
  fake::machine().windowed = true;
  test_product().no_progress_window = true;
  EXPECT_EQ(run({{0, 10}, {600, 100}, {2000, 1000}}), std::vector<std::string>{});
}

TEST_F(UnpackWindowTest, WithoutADesktopItIsTriedOnceAndNothingElseFollows) {
  fake::machine().progress_window_available = false;
  EXPECT_EQ(run({{0, 10}, {600, 100}, {700, 200}, {2000, 1000}}),
            std::vector<std::string>{"progress_window_open Brindlemoor Quillfeather"});
}

// ---- What the unpacking reports ------------------------------------------------------------------

const std::u16string target = u"C:\\Users\\u\\AppData\\Local\\Brindlemoor\\Quillfeather\\1.20";

std::vector<std::pair<uint64_t, uint64_t>> reported;
void record(uint64_t done, uint64_t total) { reported.emplace_back(done, total); }

TEST_F(UnpackWindowTest, TheUnpackingReportsEveryBytePassedOfAllEntriesBytesWhileItDecodes) {
  // The big file spans several of the decoder's windows, each piece reported as it is written.
  const uint64_t big_size = payload_window_size * 2 + 5;
  const std::vector<Entry> tree = {{u"app.exe", "MZ program"},
                                   {u"big.bin", std::string(big_size, 'b')},
                                   {u"small.txt", "small"}};
  const uint64_t total = 10 + big_size + 5;
  const std::string payload = payload_test::payload_of(tree);
  const std::string index = payload_test::index_of(tree);
  use_payload(payload);
  use_entry_index(index);

  reported.clear();
  unpack_progress = record;
  // The unpacking stage alone, with the hook set after the process state was emptied.
  auto unpack = [&] {
    PathBuffer child;
    EXPECT_EQ(failure_text(unpack_payload(test_product(), target.c_str(),
                                          test_run().work.made_directories,
                                          test_run().work.payload_reader, child)),
              "none");
  };
  unpack();
  ASSERT_GE(reported.size(), 5u);
  EXPECT_EQ(reported.front(), std::make_pair(uint64_t{10}, total));
  EXPECT_EQ(reported[reported.size() - 2], std::make_pair(10 + big_size, total));
  EXPECT_EQ(reported.back(), std::make_pair(total, total));
  // The big file's pieces: at least three, none over a window.
  for (size_t i = 1; i + 1 < reported.size(); ++i) {
    EXPECT_GT(reported[i].first, reported[i - 1].first);
    EXPECT_LE(reported[i].first - reported[i - 1].first, payload_window_size);
    EXPECT_EQ(reported[i].second, total);
  }

  // A repair: the intact files are passed over and counted too.
  fake::add_file(target + u"\\small.txt", "other");
  reported.clear();
  forget_process_state();
  unpack_progress = record;
  unpack();
  EXPECT_EQ(reported, (std::vector<std::pair<uint64_t, uint64_t>>{
                          {10, total}, {10 + big_size, total}, {total, total}}));

  // A start over the intact tree decodes nothing and reports nothing.
  reported.clear();
  forget_process_state();
  unpack_progress = record;
  unpack();
  EXPECT_EQ(reported, (std::vector<std::pair<uint64_t, uint64_t>>{}));
}

}  // namespace
