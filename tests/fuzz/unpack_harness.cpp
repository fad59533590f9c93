/*
 * Unpacks the test product's payload on the fake machine and sorts how that ended. start_unpacking
 * makes one run; the predicates then classify its FuzzEnd, and the check functions end the fuzzer
 * when handles or the reader are left in a wrong state.
 */
#include "unpack_harness.h"

#include "payload/reader.h"
#include "payload/unpack.h"
#include "fake/fake.h"
#include "support/process_state.h"
#include "support/test_product.h"

const std::u16string fuzz_target_directory =
    u"C:\\Users\\u\\AppData\\Local\\Brindlemoor\\Quillfeather\\1.20";

FuzzEnd start_unpacking(const std::u16string& directory) {
  forget_process_state();
  fake::Machine& machine = fake::machine();
  // Only the output and the call record are cleared, not the whole machine, so a second start
  // meets what the first one left.
  machine.stdout_text.clear();
  machine.stderr_text.clear();
  machine.calls.clear();
  // Keeps its default value when the run is trapped, so the predicates on failures test `returned`
  // first.
  Failure failure;
  FuzzEnd end = run_trapped([&] {
    TestRun& run = test_run();
    wide_copy(run.context.target_directory, directory.c_str());
    failure = unpack_payload(test_product(), run.context.target_directory.text,
                             run.work.made_directories, run.work.payload_reader,
                             run.context.child_path);
  });
  end.failure = failure;
  return end;
}

bool succeeded(const FuzzEnd& end) { return end.returned && !failed(end.failure); }

// The streams come from the machine, not from `end`, so ask before the next start.
bool is_failure(const FuzzEnd& end, FailureKind kind) {
  return end.returned && end.failure.kind == kind && captured_stdout().empty() &&
         captured_stderr().empty();
}

bool is_open_failure(const FuzzEnd& end, const std::u16string& path) {
  return is_failure(end, FailureKind::open_failed) && end.failure.path != nullptr &&
         std::u16string(end.failure.path) == path;
}

bool is_open_failure_below(const FuzzEnd& end, const std::u16string& directory) {
  // rfind from position 0 can match only at the front, and the added backslash keeps siblings out:
  // with a directory ending in 1.20, 1.20\a passes and 1.200\a does not.
  return is_failure(end, FailureKind::open_failed) && end.failure.path != nullptr &&
         std::u16string(end.failure.path).rfind(directory + u"\\", 0) == 0;
}

bool is_silent_abort(const FuzzEnd& end) {
  return end.aborted && captured_stdout().empty() && captured_stderr().empty();
}

void check_handles(const FuzzEnd& end) {
  require(fake::machine().handle_misuse.empty(), "a handle was used after it was closed", end);
}

void check_returned_start(const FuzzEnd& end) {
  check_handles(end);
  require(!failed(end.failure), "a start that returned failed", end);
  require(captured_stdout().empty() && captured_stderr().empty(),
          "a start that succeeded wrote a message", end);
  require(test_run().work.payload_reader.window == nullptr &&
              test_run().work.payload_reader.context == nullptr,
          "the reader was left open after the end marker", end);
  require(fake::machine().open_handles.empty(), "a handle was left open", end);
}
