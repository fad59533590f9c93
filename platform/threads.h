// A second thread, and the lock and wake-up that its hand-over needs. Part of the platform seam
// (types.h).
#pragma once

#include "platform/types.h"

namespace platform {

// How many processors the process may run on: the bits set in GetProcessAffinityMask's mask for
// the process (1 when the call fails).
uint32_t usable_processor_count();

// CreateThread(NULL, 256 KiB, body, argument, STACK_SIZE_PARAM_IS_A_RESERVATION, NULL): nullptr when
// no thread could be made. The launcher's own stack is reserved large for its deepest walk; the
// second thread needs little.
Handle start_thread(void (*body)(void* argument), void* argument);
// WaitForSingleObject(thread, INFINITE), then CloseHandle(thread).
void join_thread(Handle thread);

// A lock with one condition to wait on: an SRW lock and a condition variable, which need no
// cleaning up. nullptr when there is no memory for them.
struct Monitor;
Monitor* create_monitor();
void destroy_monitor(Monitor* monitor);
void enter_monitor(Monitor* monitor);  // AcquireSRWLockExclusive
void leave_monitor(Monitor* monitor);  // ReleaseSRWLockExclusive
// SleepConditionVariableSRW(condition, lock, INFINITE, 0): the lock is let go while waiting and
// held again on return, which may come without a wake-up; the waiter tests its state again.
void wait_in_monitor(Monitor* monitor);
void wake_monitor(Monitor* monitor);  // WakeAllConditionVariable

}  // namespace platform
