// What every fuzz target shares: one launcher "process" per input over the fake machine, ended
// through the fake's trap so that an expected end is an outcome and not a crash, and checks that
// crash the fuzzer when an outcome is not one the launcher can legitimately reach.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "common/failure.h"

struct FuzzEnd {
  bool returned = false;  // the body ran to its end
  bool aborted = false;   // abort_process
  int status = -1;        // exit_process's status
  Failure failure;        // what the body returned, when it returns one
};

// For the length of one input: a new process (forget_process_state of support/process_state.h, a
// fresh fake machine, the default product) at the start, and everything released at the end, so
// that the input frees what it allocated; libFuzzer runs a full leak scan after any input that
// does not, which would cost more than the input itself.
struct FreshProcess {
  FreshProcess();
  ~FreshProcess();
};

// Runs body with the fake's process end trapped.
FuzzEnd run_trapped(const std::function<void()>& body);

// A finding: writes what went wrong and the outcome, then aborts, which the fuzzer reports with
// the input that led there.
[[noreturn]] void finding(const std::string& what, const FuzzEnd& end);
inline void require(bool holds, const char* what, const FuzzEnd& end) {
  if (!holds) finding(what, end);
}

// The captured streams of the fake machine.
const std::string& captured_stdout();
const std::string& captured_stderr();
std::string describe(const FuzzEnd& end);
