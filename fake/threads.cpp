// Threads for host tests: real ones, so that the hand-over between them is exercised as it runs
// on Windows, with the standard library's lock and condition in place of the system's.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "fake/fake.h"
#include "platform/threads.h"

namespace platform {

struct Monitor {
  std::mutex lock;
  std::condition_variable_any changed;
};

uint32_t usable_processor_count() { return fake::machine().processor_count; }

Handle start_thread(void (*body)(void* argument), void* argument) {
  if (fake::machine().threads_refused) return nullptr;
  ++fake::machine().threads_started;
  return new std::thread(body, argument);
}

void join_thread(Handle thread) {
  std::thread* running = static_cast<std::thread*>(thread);
  running->join();
  delete running;
}

Monitor* create_monitor() { return new Monitor; }
void destroy_monitor(Monitor* monitor) { delete monitor; }
void enter_monitor(Monitor* monitor) { monitor->lock.lock(); }
void leave_monitor(Monitor* monitor) { monitor->lock.unlock(); }
void wait_in_monitor(Monitor* monitor) { monitor->changed.wait(monitor->lock); }
void wake_monitor(Monitor* monitor) { monitor->changed.notify_all(); }

}  // namespace platform
