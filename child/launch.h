// Starting the child, waiting for it, and passing on its exit code.
#pragma once

#include <cstdint>

#include "child/command_line.h"
#include "common/failure.h"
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
// A started child: its process, published for the console handler, and its job (null when it
// has none).
struct StartedChild {
  platform::Handle process;
  platform::Handle job;
};
// Starts the product's child at child_path with argv0 published and lets it run, into `child`;
// target_directory stands for {TARGET_DIR} in the fixed arguments. A child that cannot be started
// is the launch failure with the system's answer (a batch file: the answer for a file that is no
// program), the held-file failure for a child still held past the waits, or the failure for a path
// too long to start; nothing is left running or open then.
Failure start_child(const ProductParameters& product, ChildStart& start, const char16_t* child_path,
                    const char16_t* target_directory, const char16_t* argv0, StartedChild& child);
// Waits for the started child and returns its exit code.
uint32_t wait_for_child(StartedChild child);
// Both in one: starts the child, waits for it and gives its exit code in *exit_code.
Failure launch_child_and_wait(const ProductParameters& product, ChildStart& start,
                              const char16_t* child_path, const char16_t* target_directory,
                              const char16_t* argv0, uint32_t* exit_code);
