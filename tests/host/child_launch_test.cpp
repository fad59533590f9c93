/*
 * Starts the child over the fake machine and checks what the launcher asks of the system: the
 * path, command line, environment and handles it hands over, the order of its calls, its waits
 * between attempts, and the exit code or failure that comes back. A test first sets the machine's
 * fields or a failing call, then runs the launch through a helper, then reads the recorded calls,
 * launches and open handles. The product, the kept module path and running_child are shared by the
 * whole process, so tables call SetUp again between rows unless they clear the records by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "child/command_line.h"
#include "child/launch.h"
#include "fake/fake.h"
#include "support/child_launch.h"
#include "support/failure_text.h"
#include "support/process_state.h"
#include "support/test_product.h"

namespace {

// The child's fixed arguments (none here) are the only users of the target directory.
const char16_t no_target_directory[] = u"";

class ChildLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process-wide and filled on first use: each test starts from an empty process.
    start_as_new_process();
  }

  // An unset variable reads as "<unset>", so a comparison tells it apart from one that is set to
  // empty text.
  static std::string env(const char16_t* name) {
    const std::u16string* value = fake::get_env(name);
    return value == nullptr ? "<unset>" : fake::utf8(*value);
  }

  // Compares the whole entry, so counting "close_handle" leaves out "close_handle thread" and
  // "close_handle job", which a search by prefix would include.
  static size_t count_calls(const std::string& name) {
    const auto& calls = fake::machine().calls;
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), name));
  }
};

TEST_F(ChildLaunch, TheLauncherDirectoryIsTheModulePathCutAtItsLastBackslash) {
  // 3 + 4092 + 1 units, with the last backslash at index 4095, where the cut leaves 4095 units. A
  // read that lost just the final unit would find its last backslash at index 2 and give "C:".
  const std::u16string longest = u"C:\\" + std::u16string(4092, u'x') + u"\\";  // 4096 units
  struct Case {
    const char* what;
    std::u16string module_path;
    bool available;
    std::u16string expected;
  };
  // The backslash at the cut is dropped too, so the root of a drive gives "C:" and not "C:\".
  const Case cases[] = {
      {"a launcher in a folder", u"C:\\Apps\\tool.exe", true, u"C:\\Apps"},
      {"a launcher in the root of a drive", u"C:\\tool.exe", true, u"C:"},
      {"a path without a backslash stays whole", u"tool.exe", true, u"tool.exe"},
      {"a module path that cannot be read gives an empty directory", u"C:\\Apps\\tool.exe",
       false, u""},
      {"a 4096-unit path is read whole", longest, true, longest.substr(0, 4095)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // gtest calls SetUp once for the whole test, and the launcher directory is kept after its
    // first read. Without a new process here, later rows would get the first row's "C:\Apps".
    SetUp();
    fake::machine().module_path = c.module_path;
    // The unreadable row still sets a path, so its empty result comes from the failed read and not
    // from an empty path.
    fake::machine().module_path_available = c.available;
    EXPECT_EQ(fake::utf8(test_launcher_directory()), fake::utf8(c.expected));
  }
}

TEST_F(ChildLaunch, TheModulePathForTheDirectoryIsReadOnce) {
  EXPECT_EQ(fake::utf8(test_launcher_directory()), "C:\\Apps");
  // A second read would pick up this path and give "D:\Other".
  fake::machine().module_path = u"D:\\Other\\tool.exe";
  EXPECT_EQ(fake::utf8(test_launcher_directory()), "C:\\Apps");
  EXPECT_EQ(fake::calls_starting_with("module_file_name").size(), 1u);
}

TEST_F(ChildLaunch, StartsTheChildWithTheLaunchersArgumentsEnvironmentAndHandles) {
  fake::machine().command_line = uR"(tool "a b" "" c)";
  // Three different values show that each stream gets its own, and that null and -1 are passed on
  // as they are instead of being replaced or refused.
  fake::machine().standard_handles = {nullptr, reinterpret_cast<platform::Handle>(-1),
                                      reinterpret_cast<platform::Handle>(0x77)};
  platform::Handle slot_during_wait = nullptr;
  bool slot_open_during_wait = false;
  // The hook runs inside the launcher's wait, while running_child must hold the child's open
  // process handle. The values are copied out because the slot is null again once the launch has
  // returned.
  fake::machine().during_wait_forever = [&] {
    slot_during_wait = running_child.process;
    slot_open_during_wait =
        fake::machine().open_handles.count(reinterpret_cast<uintptr_t>(slot_during_wait)) == 1;
  };

  uint32_t status = launched_test_child(u"C:\\Target\\child.exe", no_target_directory, u"tool");

  EXPECT_EQ(status, 0u);
  EXPECT_EQ(env(u"SKORVA_ONEFILE_DIRECTORY"), "C:\\Apps");
  EXPECT_EQ(env(u"SKORVA_ORIGINAL_ARGV0"), "tool");
  ASSERT_EQ(fake::machine().launches.size(), 1u);
  const fake::ChildLaunch& launch = fake::machine().launches[0];
  EXPECT_EQ(fake::utf8(launch.application), "C:\\Target\\child.exe");
  // Element 0, "tool", gives way to the module path; the text from the first space on, the empty
  // pair of quotes included, stays as it was.
  EXPECT_EQ(fake::utf8(launch.command_line), R"(C:\Apps\tool.exe "a b" "" c)");
  EXPECT_EQ(launch.handles.input, nullptr);
  EXPECT_EQ(launch.handles.output, reinterpret_cast<platform::Handle>(-1));
  EXPECT_EQ(launch.handles.error, reinterpret_cast<platform::Handle>(0x77));

  EXPECT_NE(slot_during_wait, nullptr);
  EXPECT_TRUE(slot_open_during_wait);
  EXPECT_EQ(running_child.process, nullptr);
  EXPECT_TRUE(fake::machine().open_handles.empty());
  EXPECT_EQ(count_calls("close_handle"), 1u);
  EXPECT_TRUE(fake::machine().handle_misuse.empty());

  // The environment is set before the command line is built, and the launch comes last: the child
  // is created suspended, put into the job and only then let run; the job's kill-on-close is lifted
  // once the child has ended by itself.
  std::vector<std::string> order;
  for (const auto& call : fake::machine().calls) {
    // Reads of the module path are left out, so the expected list does not depend on when or how
    // often they happen.
    if (call.rfind("module_file_name", 0) == 0) continue;
    order.push_back(call);
  }
  // The process handle stays open until exit_code has used it. The lift must come before the job's
  // handle is closed: closing the last handle of a kill-on-close job ends the processes still in
  // it, which would take down whatever the child left running.
  const std::vector<std::string> expected = {
      "set_environment_variable SKORVA_ONEFILE_DIRECTORY",
      "set_environment_variable SKORVA_ORIGINAL_ARGV0",
      "process_command_line",
      "create_kill_on_close_job",
      "create_process C:\\Target\\child.exe",
      "assign_to_job",
      "resume_thread",
      "close_handle thread",
      "wait_forever",
      "exit_code",
      "close_handle",
      "lift_kill_on_close",
      "close_handle job",
  };
  // Suspended creation keeps the child from starting processes of its own before assign_to_job has
  // been called.
  EXPECT_TRUE(launch.suspended);
  EXPECT_EQ(order, expected);
}

TEST_F(ChildLaunch, PassesAll32BitsOfTheExitCodeOn) {
  struct Case {
    uint32_t child_code;
    bool readable;
    uint32_t expected;
  };
  // Values above 255 show up a cut to fewer bits: in 8 bits 259 would become 3 and 0xC0000005
  // would become 5. A code that cannot be read gives 1, so the 42 is lost but the run does not
  // look like a success.
  const Case cases[] = {
      {0, true, 0},
      {259, true, 259},
      {0x80000000u, true, 0x80000000u},
      {0xC0000005u, true, 0xC0000005u},
      {42, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.child_code);
    SetUp();
    fake::machine().child_exit_code = c.child_code;
    fake::machine().exit_code_unavailable = !c.readable;
    EXPECT_EQ(launched_test_child(u"C:\\t\\child.exe", no_target_directory, u"tool"), c.expected);
    EXPECT_EQ(running_child.process, nullptr);
    // This holds for the unreadable code too: a failed query must not skip the close.
    EXPECT_EQ(count_calls("close_handle"), 1u);
    EXPECT_TRUE(fake::machine().open_handles.empty());
    EXPECT_TRUE(fake::machine().handle_misuse.empty());
  }
}

TEST_F(ChildLaunch, ALaunchFailureIsReturnedWithoutWaitingAndLeavesNothingOpen) {
  fake::fail("create_process", fake::error::file_not_found);
  // The number in brackets is the system's error code, here the one for file_not_found.
  EXPECT_EQ(failure_text(failed_test_child_launch(u"C:\\t\\missing.exe", no_target_directory,
                                                  u"tool")),
            "launch_failed [2]");
  EXPECT_TRUE(fake::calls_starting_with("wait_forever").empty());
  EXPECT_EQ(running_child.process, nullptr);
  EXPECT_TRUE(fake::machine().open_handles.empty());
}

TEST_F(ChildLaunch, ABatchFileIsRefusedAsNoProgramBeforeAnyLaunch) {
  struct Case {
    std::u16string child_path;
    bool refused;
  };
  // The ending of the last path element decides, dot included and in either letter case. A bare
  // ".cmd" is therefore refused, while "x.bat\app.exe" passes because the batch ending belongs to
  // a folder, and "run.cmd.exe" passes because its last ending is another one.
  const Case cases[] = {
      {u"C:\\t\\run.cmd", true},        {u"C:\\t\\RUN.CMD", true},
      {u"C:\\t\\setup.Bat", true},      {u"C:\\t\\x.bAT", true},
      {u"C:\\t\\.cmd", true},           {u"C:\\t\\app.exe", false},
      {u"C:\\t\\run.cmd.exe", false},   {u"C:\\t\\run.bat.txt", false},
      {u"C:\\t\\x.bat\\app.exe", false}, {u"C:\\t\\cmd", false},
      {u"C:\\t\\xbat", false},          {u"C:\\t\\run.cm", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fake::utf8(c.child_path));
    SetUp();
    EXPECT_EQ(is_batch_file(c.child_path.c_str()), c.refused);
    // A launch that is reached fails with another code, so the failure shows which came first.
    fake::fail("create_process", fake::error::file_not_found);
    EXPECT_EQ(failure_text(failed_test_child_launch(c.child_path.c_str(), no_target_directory,
                                                    u"tool")),
              c.refused ? "launch_failed [193]" : "launch_failed [2]");
    // The failure text alone would not show a launch that was tried before the refusal, so the
    // calls are checked as well.
    EXPECT_EQ(fake::calls_starting_with("create_process").empty(), c.refused);
  }
}

TEST_F(ChildLaunch, AChildHeldByAnotherProgramIsStartedAgainAfterGrowingWaits) {
  for (uint32_t error : {fake::error::sharing_violation, fake::error::lock_violation,
                         fake::error::access_denied}) {
    SCOPED_TRACE(error);
    SetUp();
    // The 4 is the number of attempts that fail. The fifth starts the child, after waits that
    // double from 10 to 80 milliseconds, 150 in all.
    fake::fail("create_process", error, u"", 4);
    EXPECT_EQ(launched_test_child(u"C:\\t\\child.exe", no_target_directory, u"tool"), 0u);
    EXPECT_EQ(fake::calls_starting_with("sleep_milliseconds"),
              (std::vector<std::string>{"sleep_milliseconds 10", "sleep_milliseconds 20",
                                        "sleep_milliseconds 40", "sleep_milliseconds 80"}));
    // Failed attempts leave no entry in launches, so five calls of create_process give one.
    EXPECT_EQ(fake::machine().launches.size(), 1u);
    EXPECT_TRUE(fake::machine().open_handles.empty());
  }
}

TEST_F(ChildLaunch, AChildHeldPastTheWaitsIsNamedOtherFailuresAreReportedAtOnce) {
  struct Case {
    uint32_t error;
    size_t waits;
    std::string failure;
  };
  // A sharing violation ends in a failure that names the held file. Access denied is waited out
  // just as long but keeps its plain error code, and a missing file costs no wait.
  const Case cases[] = {
      {fake::error::sharing_violation, 9, "held_file 'C:\\t\\child.exe'"},
      {fake::error::access_denied, 9, "launch_failed [5]"},
      {fake::error::file_not_found, 0, "launch_failed [2]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    SetUp();
    // Without a count the failure lasts, so the launcher gives up after its ninth wait.
    fake::fail("create_process", c.error);
    EXPECT_EQ(failure_text(failed_test_child_launch(u"C:\\t\\child.exe", no_target_directory,
                                                    u"tool")),
              c.failure);
    EXPECT_EQ(fake::calls_starting_with("sleep_milliseconds").size(), c.waits);
    EXPECT_TRUE(fake::machine().open_handles.empty());
  }
}

TEST_F(ChildLaunch, WithoutAJobOrWithoutItsAssignmentTheChildStillRuns) {
  struct Case {
    const char* what;
    const char* failing;
    bool survives_option;
    std::vector<std::string> expected;
  };
  // Without a job the child is created running, so there is no resume_thread. When the assignment
  // fails the child already exists suspended: it must still be resumed, or the wait would never
  // end, and the job is still lifted and closed although the child is not in it.
  const Case cases[] = {
      {"no job can be made: created running, as before", "create_kill_on_close_job", false,
       {"create_kill_on_close_job", "create_process C:\\t\\child.exe", "close_handle thread",
        "wait_forever", "exit_code", "close_handle"}},
      {"the job refuses the child (an enclosing job forbids it): let run all the same",
       "assign_to_job", false,
       {"create_kill_on_close_job", "create_process C:\\t\\child.exe", "assign_to_job",
        "resume_thread", "close_handle thread", "wait_forever", "exit_code", "close_handle",
        "lift_kill_on_close", "close_handle job"}},
      {"built to survive the launcher: no job at all", nullptr, true,
       {"create_process C:\\t\\child.exe", "close_handle thread", "wait_forever", "exit_code",
        "close_handle"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // The option set below belongs to the shared product, so each row starts from a reset one.
    reset_test_product();
    test_product().child_survives_launcher = c.survives_option;
    if (c.failing != nullptr) fake::fail(c.failing, fake::error::access_denied);
    // 7 differs from 0 and from the 1 given for an unreadable code, so the status must be the
    // child's own.
    fake::machine().child_exit_code = 7;
    EXPECT_EQ(launched_test_child(u"C:\\t\\child.exe", no_target_directory, u"tool"), 7u);
    std::vector<std::string> calls;
    for (const auto& call : fake::machine().calls) {
      // The full order is tested above; here these steps would just hide the differences between
      // the rows.
      if (call.rfind("module_file_name", 0) == 0 || call.rfind("set_environment", 0) == 0 ||
          call == "process_command_line") {
        continue;
      }
      calls.push_back(call);
    }
    EXPECT_EQ(calls, c.expected);
    ASSERT_EQ(fake::machine().launches.size(), 1u);
    EXPECT_EQ(fake::machine().launches[0].suspended, c.failing != nullptr &&
                                                         std::string(c.failing) == "assign_to_job");
    EXPECT_TRUE(fake::machine().open_handles.empty());
    EXPECT_TRUE(fake::machine().handle_misuse.empty());
  }
  // The last row switched child_survives_launcher on, and later tests in this process must not
  // inherit it.
  reset_test_product();
}

// A path of exactly `length` units below C:\t.
std::u16string child_path_of_length(size_t length) {
  std::u16string path = u"C:\\t";
  while (path.size() + 101 + 10 < length) path += u"\\" + std::u16string(100, u'd');
  // For 260 units the loop adds two folders of 101 units to the first 4, giving 206; then a
  // backslash, 49 times 'c' and ".exe" make 206 + 1 + 49 + 4 = 260. The 10 in the loop's condition
  // keeps room for the file name, so the count of 'c' cannot drop below zero after a folder is
  // added.
  return path + u"\\" + std::u16string(length - path.size() - 5, u'c') + u".exe";
}

TEST_F(ChildLaunch, AChildPathFrom260UnitsIsStartedThroughItsShortForm) {
  const std::u16string at_259 = child_path_of_length(259);
  const std::u16string at_260 = child_path_of_length(260);
  const std::u16string at_1100 = child_path_of_length(1100);
  for (const std::u16string& path : {at_259, at_260, at_1100}) fake::add_file(path, "MZ");
  struct Case {
    std::u16string path;
    std::u16string short_form;  // empty: the volume makes none
    std::string application;    // handed to the system; empty: not started
  };
  // 259 units need no short form, so its absence does no harm there. From 260 on, the short form
  // is started with "\\?\" in front. The last row has a short form, but at 5 + 256 = 261 units it
  // is still too long, and the child is not started.
  const Case cases[] = {
      {at_259, u"", fake::utf8(at_259)},
      {at_260, u"C:\\t\\DDDD~1\\CCCC~1.EXE", "\\\\?\\C:\\t\\DDDD~1\\CCCC~1.EXE"},
      {at_1100, u"C:\\t\\DDDD~1\\DDDD~1\\CCCC~1.EXE", "\\\\?\\C:\\t\\DDDD~1\\DDDD~1\\CCCC~1.EXE"},
      {at_260, u"", ""},
      {at_1100, u"C:\\t\\" + std::u16string(256, u's'), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fake::utf8(c.short_form) + " for " + std::to_string(c.path.size()));
    // SetUp is not called here: clearing just these two records keeps the files added above for
    // the later rows.
    fake::machine().launches.clear();
    fake::machine().short_paths.clear();
    if (!c.short_form.empty()) {
      std::u16string key = c.path;
      for (auto& unit : key) {
        // The fake's short paths are keyed by the path in capitals; 32 is the distance between the
        // cases in ASCII, as from 'd' (100) to 'D' (68).
        if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - 32);
      }
      fake::machine().short_paths[key] = c.short_form;
    }
    uint32_t exit_code = 0;
    // Called directly, since a row may end either way and the loop checks the returned failure
    // itself.
    Failure failure = launch_child_and_wait(test_product(), test_run().work.child_start,
                                            c.path.c_str(), no_target_directory, u"tool",
                                            &exit_code);
    if (!c.application.empty()) {
      EXPECT_EQ(failure_text(failure), "none");
      ASSERT_EQ(fake::machine().launches.size(), 1u);
      EXPECT_EQ(fake::utf8(fake::machine().launches[0].application), c.application);
    } else {
      // The failure names the full long path, even in the row where a short form was found.
      EXPECT_EQ(failure_text(failure), "child_path_too_long '" + fake::utf8(c.path) + "'");
      EXPECT_TRUE(fake::machine().launches.empty());
    }
  }
}

// The checks for a batch ending and for the length must cope with a path that has no characters to
// look at.
TEST_F(ChildLaunch, AnEmptyChildPathIsPassedOnAsItIs) {
  launched_test_child(u"", no_target_directory, u"tool");
  ASSERT_EQ(fake::machine().launches.size(), 1u);
  EXPECT_EQ(fake::machine().launches[0].application, u"");
}

}  // namespace
