// The launcher's state as the host tests hold it, emptied as a new process finds it.
#pragma once

#include <string>

#include "common/failure.h"
#include "launcher/run.h"

// What a run owns and hands to its stages, held here for the stage a test runs.
struct TestRun {
  LaunchContext context;
  RunWork work;
};
TestRun& test_run();

// Empties the test's run and every process-wide object of the core and releases what they keep on
// the heap (an open reader, the directory list), so that the next run starts as in a new process.
// The fake machine is left as it is.
void forget_process_state();
// What each test starts from: a fresh fake machine, a process as a new one finds it, and the test
// product as it was made.
void start_as_new_process();

// The child stage over the test product and the test run's storage: the child's exit code in
// *exit_code, or the start's failure (support/child_launch.h checks it for a test).
Failure launch_test_child(const char16_t* child_path, const char16_t* target_directory,
                          const char16_t* argv0, uint32_t* exit_code);
// The launcher's directory, as the child stage finds it, in the test run's storage.
const char16_t* test_launcher_directory();
// One whole launcher start over the test product, as the entry point makes it with argv0 "tool":
// a fresh run, then every stage; the child's exit code in *exit_status, the run's failure returned.
Failure run_launcher_as_tool(uint32_t* exit_status);
// The same ended as the entry point ends it: a failure reported and the process ended through the
// one exit; else the child's exit code.
uint32_t run_launcher_as_tool();
// One launcher start as far as the unpacking stage goes, into `target_directory`: a fresh run,
// the fake's call log emptied, then the unpacking stage over the test product; its failure.
Failure run_unpacking_stage(const std::u16string& target_directory);
