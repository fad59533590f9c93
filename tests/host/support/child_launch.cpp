/*
 * Runs the child launch and turns its outcome into gtest expectations, one function expecting
 * success and the other failure. A missed expectation marks the test as failed but does not stop
 * it, so both still return a value.
 */
#include "support/child_launch.h"

#include <gtest/gtest.h>

#include "support/failure_text.h"
#include "support/process_state.h"

uint32_t launched_test_child(const char16_t* child_path, const char16_t* target_directory,
                             const char16_t* argv0) {
  // Zeroed so that a launch that leaves it unset still returns a defined value.
  uint32_t exit_code = 0;
  EXPECT_EQ(failure_text(launch_test_child(child_path, target_directory, argv0, &exit_code)),
            "none");
  return exit_code;
}

Failure failed_test_child_launch(const char16_t* child_path, const char16_t* target_directory,
                                 const char16_t* argv0) {
  uint32_t exit_code = 0;
  Failure failure = launch_test_child(child_path, target_directory, argv0, &exit_code);
  EXPECT_TRUE(failed(failure)) << "the child started, and ended with " << exit_code;
  return failure;
}
