// Starting the child, waiting for it, and passing on its exit code.
#pragma once

#include <cstdint>

#include "child/command_line.h"
#include "common/own_process.h"
#include "common/wide_buffer.h"
#include "platform/types.h"

// What the child stage keeps: static storage (the command line alone is 64 KiB), empty at process
// start.
struct ChildState {
  CommandLine command_line;
  // The launcher's module path cut at its last backslash.
  WideBuffer<module_path_capacity> launcher_directory;
  // The running child's process handle, null before the launch and after the wait. Shared with
  // the console control handler's thread: the main thread alone writes it and the handler reads
  // it, each only under the shared-state lock.
  platform::Handle process;
};
extern ChildState child_state;

// A name ending in .bat or .cmd (any letter case): the system would start it through its
// command interpreter, not as a program.
bool is_batch_file(const char16_t* path);
const char16_t* launcher_directory();
void set_child_environment(const char16_t* argv0);
// A started child: its process, published for the console handler, and its job (null when it
// has none).
struct RunningChild {
  platform::Handle process;
  platform::Handle job;
};
// Starts the child and lets it run; target_directory stands for {TARGET_DIR} in the fixed
// arguments. A child that cannot be started ends the process.
RunningChild start_child(const char16_t* child_path, const char16_t* target_directory,
                         const char16_t* argv0);
// Waits for the started child and returns its exit code.
uint32_t wait_for_child(RunningChild child);
// Both in one.
uint32_t launch_child_and_wait(const char16_t* child_path, const char16_t* target_directory,
                               const char16_t* argv0);
