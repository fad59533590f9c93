// Starting the child, waiting for it, and passing on its exit code.
#pragma once

#include <cstdint>

#include "common/wide_buffer.h"
#include "platform/types.h"

// The running child's process handle, null before the launch and after the wait. Written by the
// main thread only; read by the console control handler under the shared-state lock.
extern platform::Handle child_process_handle;

// The module path read for the directory (filled on first use) and the directory cut from it.
extern WideBuffer<4097> launcher_module_path;
extern WideBuffer<4097> launcher_directory_buffer;

// A name ending in .bat or .cmd (any letter case): the system would start it through its
// command interpreter, not as a program.
bool is_batch_file(const char16_t* path);
const char16_t* launcher_directory();
void set_child_environment(const char16_t* argv0);
uint32_t launch_child_and_wait(const char16_t* child_path, const char16_t* argv0);
