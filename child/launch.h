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
// target_directory stands for {TARGET_DIR} in the fixed arguments.
uint32_t launch_child_and_wait(const char16_t* child_path, const char16_t* target_directory,
                               const char16_t* argv0);
