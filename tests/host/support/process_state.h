// The launcher's process-wide objects, emptied as a new process finds them.
#pragma once

#include <string>

// Empties every process-wide object of the core and releases what the core keeps on the heap for
// the life of the process (an open reader, the directory list), so that the next run starts as
// in a new process. The fake machine is left as it is.
void forget_process_state();
// One launcher start as far as the unpacking stage goes, into `target_directory`: a fresh
// process-wide state, the fake's call log emptied, then the unpacking stage.
void run_unpacking_stage(const std::u16string& target_directory);
