#include "support/process_state.h"

#include <cstdlib>

#include "common/own_process.h"
#include "launcher/unpack_window.h"
#include "payload/decoding_thread.h"
#include "payload/reader.h"
#include "payload/stamp.h"
#include "payload/unpack.h"
#include "fake/fake.h"
#include "support/test_product.h"

namespace {
TestRun run;
}  // namespace

TestRun& test_run() { return run; }

void forget_process_state() {
  // Each record is emptied whole, so that a field added to one is emptied too; what the core keeps
  // on the heap is released first. The reader is closed only after its end marker; an earlier end
  // leaves it open.
  PayloadReader& reader = run.work.payload_reader;
  if (reader.window != nullptr || reader.context != nullptr) close_payload_reader(reader);
  release_tree_stamp();
  for (int32_t i = 0; i < run.work.made_directories.count; ++i) {
    std::free(run.work.made_directories.entries[i]);
  }
  run = TestRun{};
  running_child = RunningChild{};
  own_process = OwnProcess{};
  unpack_window = UnpackWindow{};
  unpack_progress = nullptr;
  // The fake has two processors, and the tests' small payloads are decoded ahead as large ones
  // are; the test of the least size sets it back.
  set_decoding_ahead_least_bytes(0);
}

void start_as_new_process() {
  fake::reset();
  forget_process_state();
  reset_test_product();
}

Failure launch_test_child(const char16_t* child_path, const char16_t* target_directory,
                          const char16_t* argv0, uint32_t* exit_code) {
  return launch_child_and_wait(test_product(), run.work.child_start, child_path, target_directory,
                               argv0, exit_code);
}

const char16_t* test_launcher_directory() {
  return launcher_directory(run.work.child_start.launcher_directory);
}

Failure run_launcher_as_tool(uint32_t* exit_status) {
  forget_process_state();
  run.context.argv0 = u"tool";
  run.context.product = test_product();
  return run_launcher(run.context, run.work, exit_status);
}

uint32_t run_launcher_as_tool() {
  uint32_t exit_status = 0;
  Failure failure = run_launcher_as_tool(&exit_status);
  if (failed(failure)) end_with_failure(failure);
  return exit_status;
}

Failure run_unpacking_stage(const std::u16string& target_directory) {
  forget_process_state();
  wide_copy(run.context.target_directory, target_directory.c_str());
  fake::machine().calls.clear();
  return unpack_payload(test_product(), run.context.target_directory.text,
                        run.work.made_directories, run.work.payload_reader, run.context.child_path);
}
