/*
 * Starts a child process, ties its life to the launcher's through a job object, and waits for its
 * end and exit code. A child created suspended can be put into the job before it runs any code,
 * then resumed. The console handler and the shared lock are process-wide state.
 */
#include "platform/child_process.h"

#include "platform/win32/win32.h"

namespace platform {

const char16_t* process_command_line() {
  return reinterpret_cast<const char16_t*>(GetCommandLineW());
}

StandardHandles standard_handles() {
  StandardHandles handles;
  handles.input = GetStdHandle(STD_INPUT_HANDLE);
  handles.output = GetStdHandle(STD_OUTPUT_HANDLE);
  handles.error = GetStdHandle(STD_ERROR_HANDLE);
  return handles;
}

// On success the caller owns both handles and must close them; on failure neither output is
// written. CreateProcessW may write into command_line, so it must be a modifiable buffer.
bool create_process(const char16_t* application, char16_t* command_line,
                    const StandardHandles& handles, bool suspended, Handle* process,
                    Handle* thread) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = handles.input;
  startup.hStdOutput = handles.output;
  startup.hStdError = handles.error;
  PROCESS_INFORMATION information = {};
  DWORD flags = NORMAL_PRIORITY_CLASS | (suspended ? CREATE_SUSPENDED : 0);
  // TRUE lets the child inherit handles, which the standard handles above need to be usable there.
  if (!CreateProcessW(wide(application), wide(command_line), nullptr, nullptr, TRUE, flags,
                      nullptr, nullptr, &startup, &information)) {
    return false;
  }
  *process = information.hProcess;
  *thread = information.hThread;
  return true;
}

void resume_thread(Handle thread) { ResumeThread(thread); }

// Replaces the job's whole set of limit flags, so a flag left out is switched off.
static bool set_job_limits(HANDLE job, DWORD limits) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION information = {};
  information.BasicLimitInformation.LimitFlags = limits;
  return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &information,
                                 sizeof information) != 0;
}

// Closing the last handle to this job kills the processes still in it.
Handle create_kill_on_close_job() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  if (!set_job_limits(job, JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_BREAKAWAY_OK)) {
    CloseHandle(job);
    return nullptr;
  }
  return job;
}

bool assign_to_job(Handle job, Handle process) {
  return AssignProcessToJobObject(job, process) != 0;
}

void lift_kill_on_close(Handle job) { set_job_limits(job, JOB_OBJECT_LIMIT_BREAKAWAY_OK); }

void wait_forever(Handle process) { WaitForSingleObject(process, INFINITE); }

// False covers a timeout as well as a failed wait.
bool wait_for(Handle process, uint32_t milliseconds) {
  return WaitForSingleObject(process, milliseconds) == WAIT_OBJECT_0;
}

// A process still running yields 259 (STILL_ACTIVE), so wait for its end first.
bool exit_code(Handle process, uint32_t* code) {
  DWORD value = 0;
  if (!GetExitCodeProcess(process, &value)) return false;
  *code = value;
  return true;
}

void terminate_process(Handle process, uint32_t code) { TerminateProcess(process, code); }

static ConsoleHandler installed_handler;

static BOOL WINAPI console_handler_routine(DWORD event) {
  return installed_handler(event) ? TRUE : FALSE;
}

bool add_console_handler(ConsoleHandler handler) {
  // Set before registering, since the system may call the routine on another thread at once.
  installed_handler = handler;
  return SetConsoleCtrlHandler(console_handler_routine, TRUE) != 0;
}

// Not recursive: a thread that locks twice deadlocks.
static SRWLOCK shared_state = SRWLOCK_INIT;
void lock_shared_state() { AcquireSRWLockExclusive(&shared_state); }
void unlock_shared_state() { ReleaseSRWLockExclusive(&shared_state); }

}  // namespace platform
