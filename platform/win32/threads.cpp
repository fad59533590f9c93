/*
 * Runs a worker thread and provides a monitor, which is a lock with one condition variable.
 * Callers enter, wait while their condition is false, and leave; whoever changes the shared state
 * wakes the waiters.
 */
#include "platform/threads.h"

#include <cstdlib>

#include "platform/win32/win32.h"

namespace platform {

struct Monitor {
  SRWLOCK lock;
  CONDITION_VARIABLE changed;
};

uint32_t usable_processor_count() {
  DWORD_PTR process_mask = 0, system_mask = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) return 1;
  uint32_t count = 0;
  // Each step clears the lowest set bit: 1101, 1100, 1000, 0 counts three processors.
  for (; process_mask != 0; process_mask &= process_mask - 1) ++count;
  return count == 0 ? 1 : count;
}

namespace {

struct ThreadStart {
  void (*body)(void*);
  void* argument;
};
// One thread at a time is started and joined, so its start record can be static.
ThreadStart thread_start;

DWORD WINAPI run_thread(LPVOID start) {
  const ThreadStart* what = static_cast<const ThreadStart*>(start);
  what->body(what->argument);
  return 0;
}

}  // namespace

Handle start_thread(void (*body)(void* argument), void* argument) {
  thread_start = {body, argument};
  // The flag makes 256 KiB the reserved stack; without it the number would be the initial commit.
  return CreateThread(nullptr, 256 * 1024, run_thread, &thread_start,
                      STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
}

void join_thread(Handle thread) {
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

Monitor* create_monitor() {
  Monitor* monitor = static_cast<Monitor*>(std::malloc(sizeof(Monitor)));
  if (monitor == nullptr) return nullptr;
  InitializeSRWLock(&monitor->lock);
  InitializeConditionVariable(&monitor->changed);
  return monitor;
}

// Neither member needs a cleanup call, but no thread may still be using the monitor.
void destroy_monitor(Monitor* monitor) { std::free(monitor); }

void enter_monitor(Monitor* monitor) { AcquireSRWLockExclusive(&monitor->lock); }

void leave_monitor(Monitor* monitor) { ReleaseSRWLockExclusive(&monitor->lock); }

void wait_in_monitor(Monitor* monitor) {
  // Releases the lock while asleep and holds it again on return. Wake-ups can be spurious, so
  // callers must test their condition in a loop.
  SleepConditionVariableSRW(&monitor->changed, &monitor->lock, INFINITE, 0);
}

void wake_monitor(Monitor* monitor) { WakeAllConditionVariable(&monitor->changed); }

}  // namespace platform
