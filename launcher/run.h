// The run sequence: the stages from process start to exit status, each once, in a fixed order.
#pragma once

#include <cstdint>

#include "child/launch.h"
#include "common/failure.h"
#include "common/product.h"
#include "common/wide_buffer.h"
#include "payload/reader.h"
#include "platform/types.h"
#include "target_dir/directories.h"

// What one run knows, built up once by the run sequence as its stages learn it and handed to each
// later stage as the arguments it needs. No stage reads it on its own.
struct LaunchContext {
  const char16_t* argv0;        // element 0 of the entry point's argument vector
  ProductParameters product;    // as skorva-pack wrote them into this image
  PathBuffer target_directory;  // made by stage 2; where the files go, and {TARGET_DIR}
  PathBuffer child_path;        // the first entry's path, named by the unpacking
  // The target directory's folder file, held open while the launcher uses the folder; null when
  // the product keeps none.
  platform::Handle folder_file;
};

// What the stages work in for the run, owned by it: the directories known to exist, the payload
// reader and the child's command line.
struct RunWork {
  MadeDirectories made_directories;
  PayloadReader payload_reader;
  ChildStart child_start;
};

// Stage 1: the DLL search path loses the current directory, the three generated SKORVA_ONEFILE_
// values inherited from an outer launcher are dropped, and SKORVA_ONEFILE_PARENT names this process.
void prepare_environment();

// Runs every stage over `context`, whose argv0 and product are set and the rest empty, with `work`
// empty, until one fails; *exit_status receives the child's exit code, which becomes the process
// exit status. The failure of the stage that failed, which the entry point reports, or none.
Failure run_launcher(LaunchContext& context, RunWork& work, uint32_t* exit_status);
