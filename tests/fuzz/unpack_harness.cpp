#include "unpack_harness.h"

#include "common/messages.h"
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
  machine.stdout_text.clear();
  machine.stderr_text.clear();
  machine.calls.clear();
  return run_trapped([&] {
    TestRun& run = test_run();
    wide_copy(run.context.target_directory, directory.c_str());
    unpack_payload(test_product(), run.context.target_directory.text, run.work.made_directories,
                   run.work.payload_reader, run.context.child_path);
  });
}

namespace {
bool exited_with_2(const FuzzEnd& end) { return !end.returned && !end.aborted && end.status == 2; }

bool starts_with(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}
bool ends_with(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}
}  // namespace

bool is_fatal_error(const FuzzEnd& end, const char* message) {
  return exited_with_2(end) && captured_stdout() == std::string(message) + "\n" &&
         captured_stderr().empty();
}

bool is_open_failure(const FuzzEnd& end, const std::u16string& path) {
  return exited_with_2(end) && captured_stdout().empty() &&
         captured_stderr() == std::string(messages::open_failed_before) + fake::utf8(path) +
                                  messages::open_failed_after;
}

bool is_open_failure_below(const FuzzEnd& end, const std::u16string& directory) {
  const std::string& err = captured_stderr();
  return exited_with_2(end) && captured_stdout().empty() &&
         starts_with(err, messages::open_failed_before + fake::utf8(directory) + "\\") &&
         ends_with(err, messages::open_failed_after);
}

bool is_silent_abort(const FuzzEnd& end) {
  return end.aborted && captured_stdout().empty() && captured_stderr().empty();
}

void check_handles(const FuzzEnd& end) {
  require(fake::machine().handle_misuse.empty(), "a handle was used after it was closed", end);
}

void check_returned_start(const FuzzEnd& end) {
  check_handles(end);
  require(captured_stdout().empty() && captured_stderr().empty(),
          "a start that succeeded wrote a message", end);
  require(test_run().work.payload_reader.window == nullptr &&
              test_run().work.payload_reader.context == nullptr,
          "the reader was left open after the end marker", end);
  require(fake::machine().open_handles.empty(), "a handle was left open", end);
}
