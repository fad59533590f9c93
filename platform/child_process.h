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

// CreateProcessW(application, command_line, NULL, NULL, TRUE, NORMAL_PRIORITY_CLASS, and
// CREATE_SUSPENDED when `suspended`, NULL, NULL, startup information with STARTF_USESTDHANDLES and
// `handles`, ...). Returns the process and thread handles; the caller closes both.
bool create_process(const char16_t* application, char16_t* command_line,
                    const StandardHandles& handles, bool suspended, Handle* process,
                    Handle* thread);
void resume_thread(Handle thread);  // ResumeThread

// A job object whose processes end when its last handle is closed, however the holder ends, and
// which lets a process leave it when it asks to (CREATE_BREAKAWAY_FROM_JOB): CreateJobObjectW(NULL,
// NULL), then SetInformationJobObject(JobObjectExtendedLimitInformation) with
// JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_BREAKAWAY_OK. nullptr when it cannot be
// made.
Handle create_kill_on_close_job();
bool assign_to_job(Handle job, Handle process);  // AssignProcessToJobObject
// SetInformationJobObject with JOB_OBJECT_LIMIT_BREAKAWAY_OK alone: closing the job's last handle
// no longer ends its processes.
void lift_kill_on_close(Handle job);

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
