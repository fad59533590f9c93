// Starting the child, waiting for it, and passing on its exit code.
#pragma once

#include <cstdint>

#include "child/command_line.h"
#include "common/own_process.h"
#include "common/product.h"
#include "common/wide_buffer.h"
#include "platform/types.h"

// What the child stage works in, owned by the run (the command line alone is 64 KiB).
struct ChildStart {
  CommandLine command_line;
  // The launcher's module path cut at its last backslash.
  WideBuffer<module_path_capacity> launcher_directory;
};

// The one state of the launcher that is truly process-wide: the console control handler runs on
// a thread of its own, which the system starts with nothing but the event, so the running child
// can reach it only here. `process` is the running child's process handle, null before the launch
// and after the wait; the main thread alone writes it and the handler reads it, each only under
// the shared-state lock.
struct RunningChild {
  platform::Handle process;
};
extern RunningChild running_child;

// A name ending in .bat or .cmd (any letter case): the system would start it through its
// command interpreter, not as a program.
bool is_batch_file(const char16_t* path);
// The launcher's module path cut at its last backslash, into `directory`.
const char16_t* launcher_directory(WideBuffer<module_path_capacity>& directory);
void set_child_environment(const char16_t* argv0, WideBuffer<module_path_capacity>& directory);
// Starts the product's child at child_path with argv0 published, waits for it and returns its exit
// code; target_directory stands for {TARGET_DIR} in the fixed arguments.
uint32_t launch_child_and_wait(const ProductParameters& product, ChildStart& start,
                               const char16_t* child_path, const char16_t* target_directory,
                               const char16_t* argv0);
