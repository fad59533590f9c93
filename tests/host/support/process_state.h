// The launcher's process-wide objects, emptied as a new process finds them.
#pragma once

// Empties every process-wide object of the core and releases what the core keeps on the heap for
// the life of the process (an open reader, the directory list), so that the next run starts as
// in a new process. The fake machine is left as it is.
void forget_process_state();
