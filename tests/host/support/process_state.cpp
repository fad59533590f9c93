#include "support/process_state.h"

#include <cstdlib>

#include "child/launch.h"
#include "common/own_process.h"
#include "common/wide_buffer.h"
#include "launcher/run.h"
#include "launcher/unpack_window.h"
#include "payload/reader.h"
#include "payload/unpack.h"
#include "platform/fake/fake.h"
#include "target/directories.h"

void forget_process_state() {
  // Each record is emptied whole, so that a field added to one is emptied too; what the core keeps
  // on the heap is released first. The reader is closed only after its end marker; an earlier end
  // leaves it open.
  if (payload_reader.window != nullptr || payload_reader.context != nullptr) close_payload_reader();
  payload_reader = PayloadReader{};
  for (int32_t i = 0; i < made_directories.count; ++i) std::free(made_directories.entries[i]);
  made_directories = MadeDirectories{};
  unpack_state = UnpackState{};
  run_state = RunState{};
  child_state = ChildState{};
  own_process = OwnProcess{};
  unpack_window = UnpackWindow{};
  unpack_progress = nullptr;
}

void run_unpacking_stage(const std::u16string& target_directory) {
  forget_process_state();
  wide_copy(run_state.target_directory, target_directory.c_str());
  fake::machine().calls.clear();
  unpack_payload(run_state.target_directory.text, run_state.child_executable_path);
}
