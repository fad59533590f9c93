// The run sequence: the stages from process start to exit status, each once, in a fixed order.
#pragma once

#include <cstdint>

#include "common/wide_buffer.h"
#include "platform/types.h"

// What passes from one stage to a later one: static storage, empty at process start.
struct RunState {
  PathBuffer target_directory;       // made by stage 2; where the files go, and {TARGET_DIR}
  PathBuffer child_executable_path;  // the first entry's path, named by the unpacking
  // The target directory's folder file, held open while the launcher uses the folder; null when
  // the product keeps none.
  platform::Handle folder_file;
};
extern RunState run_state;

// Stage 1: the DLL search path loses the current directory, the three generated SKORVA_ONEFILE_
// values inherited from an outer launcher are dropped, and SKORVA_ONEFILE_PARENT names this process.
void prepare_environment();

// Runs every stage; returns the child's exit code, which becomes the process exit status.
// argv0 is element 0 of the entry point's argument vector.
uint32_t run_launcher(const char16_t* argv0);
