// Starting, waiting for and stopping the child; console control events. Part of the platform seam (types.h).
#pragma once

#include "platform/types.h"

namespace platform {

// GetCommandLineW(): the launcher's own command line as it was given, never null.
const char16_t* process_command_line();

struct StandardHandles {
  Handle input, output, error;
};
StandardHandles standard_handles();  // GetStdHandle for input, output, error, in that order

// CreateProcessW(application, command_line, NULL, NULL, TRUE, NORMAL_PRIORITY_CLASS, NULL, NULL,
// startup information with STARTF_USESTDHANDLES and `handles`, ...). The thread handle is closed
// at once; the process handle is returned.
bool create_process(const char16_t* application, char16_t* command_line,
                    const StandardHandles& handles, Handle* process);
void wait_forever(Handle process);                    // WaitForSingleObject(process, INFINITE)
bool wait_for(Handle process, uint32_t milliseconds);  // true when WAIT_OBJECT_0
bool exit_code(Handle process, uint32_t* code);       // GetExitCodeProcess
void terminate_process(Handle process, uint32_t code);

// SetConsoleCtrlHandler(handler, TRUE); the handler returns FALSE (0) or TRUE.
using ConsoleHandler = int (*)(uint32_t event);
bool add_console_handler(ConsoleHandler handler);

// One process-wide lock for state that the console handler thread shares with the main thread.
void lock_shared_state();
void unlock_shared_state();

}  // namespace platform
