/*
 * Runs launcher code to its end and turns that end into a value that can be checked. run_trapped
 * tells a return from a trapped exit or abort, and FreshProcess resets the shared state on both
 * sides of an input. The result is split: FuzzEnd holds how the body ended, while the output text
 * stays in the fake machine.
 */
#include "fuzz_support.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include "fake/fake.h"
#include "payload/reader.h"
#include "support/process_state.h"
#include "support/test_product.h"

namespace {
void fresh_process() {
  forget_process_state();
  reset_test_product();
  fake::reset();
}
}  // namespace

FreshProcess::FreshProcess() { fresh_process(); }
FreshProcess::~FreshProcess() { fresh_process(); }

FuzzEnd run_trapped(const std::function<void()>& body) {
  std::jmp_buf trap;
  fake::arm_end_trap(&trap);
  if (setjmp(trap) == 0) {
    body();
    // The trap lies in this stack frame, so the fake must let go of it before the return.
    fake::arm_end_trap(nullptr);
    FuzzEnd end;
    end.returned = true;
    return end;
  }
  // A real process end takes the decoding thread along; here it would go on reading the payload
  // that the caller is about to release.
  stop_payload_decoding(test_run().work.payload_reader);
  FuzzEnd end;
  end.aborted = fake::trapped_end().aborted;
  end.status = end.aborted ? -1 : fake::trapped_end().status;
  return end;
}

const std::string& captured_stdout() { return fake::machine().stdout_text; }
const std::string& captured_stderr() { return fake::machine().stderr_text; }

// Reads the streams as they stand now, so call it before another run clears them.
std::string describe(const FuzzEnd& end) {
  return std::string(end.returned  ? "returned"
                     : end.aborted ? "aborted"
                                   : "exited") +
         " status=" + std::to_string(end.status) +
         " failure=" + std::to_string(static_cast<int>(end.failure.kind)) +
         (end.failure.path != nullptr ? " '" + fake::utf8(end.failure.path) + "'" : "") +
         " out=[" + captured_stdout() + "] err=[" + captured_stderr() + "]";
}

void finding(const std::string& what, const FuzzEnd& end) {
  std::fprintf(stderr, "\n*** %s\n*** the run %s\n", what.c_str(), describe(end).c_str());
  std::abort();
}
