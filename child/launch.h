// Starting the child, waiting for it, and passing on its exit code.
#pragma once

#include <cstdint>

#include "platform/types.h"

// The running child's process handle, null before the launch and after the wait. Written by the
// main thread only; read by the console control handler under the shared-state lock.
extern platform::Handle child_process_handle;

const char16_t* launcher_directory();
void set_child_environment(const char16_t* argv0);
uint32_t launch_child_and_wait(const char16_t* child_path, const char16_t* argv0);
