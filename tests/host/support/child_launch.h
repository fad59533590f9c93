// The child stage over the test product, checked for a test: a start that is to succeed, and one
// that is to fail.
#pragma once

#include <cstdint>

#include "common/failure.h"

// The child's exit code; a failure to start it is a test failure.
uint32_t launched_test_child(const char16_t* child_path, const char16_t* target_directory,
                             const char16_t* argv0);
// The start's failure; a child that started is a test failure.
Failure failed_test_child_launch(const char16_t* child_path, const char16_t* target_directory,
                                 const char16_t* argv0);
