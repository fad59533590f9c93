#include "child/console_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "child/command_line.h"
#include "child/launch.h"
#include "platform/child_process.h"
#include "fake/fake.h"
#include "platform/files.h"
#include "support/child_launch.h"
#include "support/process_state.h"
#include "support/test_product.h"

namespace {

// The child's fixed arguments (none here) are the only users of the target directory.
const char16_t no_target_directory[] = u"";

class ConsoleEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process-wide and filled on first use: a test must not see the last test's module path.
    start_as_new_process();
  }
  void TearDown() override {
    running_child.process = nullptr;
    // The hooks capture the test's locals.
    fake::machine().during_wait_for = nullptr;
    fake::machine().during_wait_forever = nullptr;
  }

  // Puts a running child's handle into the slot, as the launch does.
  static void publish_running_child() {
    char16_t command_line[] = u"child";
    platform::Handle process = nullptr, thread = nullptr;
    ASSERT_TRUE(platform::create_process(u"C:\\t\\child.exe", command_line,
                                         fake::machine().standard_handles, false, &process,
                                         &thread));
    platform::close_handle(thread);
    running_child.process = process;
    fake::machine().calls.clear();
  }

  static std::vector<std::string> child_calls() {
    std::vector<std::string> calls;
    for (const auto& call : fake::machine().calls) {
      if (call.rfind("wait_for", 0) == 0 || call.rfind("terminate_process", 0) == 0) {
        calls.push_back(call);
      }
    }
    return calls;
  }

  static long position_of(const std::string& call) {
    const auto& calls = fake::machine().calls;
    auto found = std::find(calls.begin(), calls.end(), call);
    return found == calls.end() ? -1 : static_cast<long>(found - calls.begin());
  }
};

TEST_F(ConsoleEvents, OnlyTheFiveSessionEventsGiveTheChildItsGracePeriod) {
  struct Case {
    uint32_t event;
    bool acts;
  };
  const Case cases[] = {{0, true},  {1, true},  {2, true},  {3, false},
                        {4, false}, {5, true},  {6, true},  {7, false},
                        {8, false}, {0x7FFFFFFFu, false},   {0xFFFFFFFFu, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.event);
    SetUp();
    fake::machine().child_ends_within_grace = false;
    publish_running_child();
    EXPECT_EQ(console_control_handler(c.event), 0);
    std::vector<std::string> expected;
    if (c.acts) expected = {"wait_for 5000", "terminate_process 0"};
    EXPECT_EQ(child_calls(), expected);
  }
}

TEST_F(ConsoleEvents, TheChildIsTerminatedOnlyWhenItOutlivesTheGracePeriod) {
  struct Case {
    const char* what;
    bool child_running;     // a child's handle is in the slot
    bool ends_within_grace;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"the child ends within the grace period", true, true, {"wait_for 5000"}},
      {"the child is still running after it", true, false,
       {"wait_for 5000", "terminate_process 0"}},
      {"no child yet, or the wait is over", false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    fake::machine().child_ends_within_grace = c.ends_within_grace;
    if (c.child_running) publish_running_child();
    platform::Handle before = running_child.process;
    EXPECT_EQ(console_control_handler(1), 0);
    EXPECT_EQ(child_calls(), c.expected);
    // The handler neither empties the slot nor closes the handle.
    EXPECT_EQ(running_child.process, before);
    EXPECT_EQ(position_of("close_handle"), -1);
    EXPECT_TRUE(fake::machine().handle_misuse.empty());
  }
}

// Handlers caught inside their grace wait when the child ends: the main thread must not close the
// handle under them. The wait is held open long enough for a close to slip in if nothing stops it.
TEST_F(ConsoleEvents, HandlersInTheirGraceWaitKeepTheHandleOpenUntilTheyAreDone) {
  fake::machine().child_ends_within_grace = false;
  std::atomic<bool> handler_waiting{false};
  std::vector<std::thread> handlers;
  fake::machine().during_wait_for = [&] {
    handler_waiting = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  };
  // The child is published: events arrive now, and the child ends once a handler is waiting.
  fake::machine().during_wait_forever = [&] {
    for (uint32_t event : {0u, 1u}) {
      handlers.emplace_back([event] { EXPECT_EQ(console_control_handler(event), 0); });
    }
    while (!handler_waiting) std::this_thread::yield();
  };

  uint32_t status = launched_test_child(u"C:\\t\\child.exe", no_target_directory, u"tool");
  for (auto& handler : handlers) handler.join();

  EXPECT_EQ(status, 0u);
  EXPECT_TRUE(fake::machine().handle_misuse.empty())
      << fake::machine().handle_misuse.front();
  EXPECT_EQ(running_child.process, nullptr);
  const auto& calls = fake::machine().calls;
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "close_handle"), 1);
  // Every handler that found the child terminated it before the handle was closed.
  long close = position_of("close_handle");
  long terminations = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i] != "terminate_process 0") continue;
    ++terminations;
    EXPECT_LT(static_cast<long>(i), close);
  }
  EXPECT_GE(terminations, 1);
}

// Events arriving at any moment of repeated launches: never a use of a closed handle.
TEST_F(ConsoleEvents, EventsRacingTheEndOfTheWaitNeverUseAClosedHandle) {
  fake::machine().child_ends_within_grace = false;
  // A short pause in the grace wait gives the main thread its chance to end the wait meanwhile.
  fake::machine().during_wait_for = [] { std::this_thread::yield(); };
  std::atomic<bool> done{false};
  std::vector<std::thread> handlers;
  for (int i = 0; i < 2; ++i) {
    handlers.emplace_back([&done] {
      while (!done) EXPECT_EQ(console_control_handler(0), 0);
    });
  }
  for (int run = 0; run < 300; ++run) {
    launched_test_child(u"C:\\t\\child.exe", no_target_directory, u"tool");
  }
  done = true;
  for (auto& handler : handlers) handler.join();

  EXPECT_TRUE(fake::machine().handle_misuse.empty())
      << fake::machine().handle_misuse.front();
  EXPECT_TRUE(fake::machine().open_handles.empty());
  const auto& calls = fake::machine().calls;
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "close_handle"), 300);
}

}  // namespace
