// Console control events while the child runs: the child gets a grace period to end by itself and
// is terminated after it. Portable: the system is reached only through platform::.
#include "child/console_events.h"

#include "child/launch.h"
#include "platform/child_process.h"

namespace {
// Ctrl+C, Ctrl+Break, closing the console, log-off and shutdown; 3 and 4 are no events.
bool ends_the_session(uint32_t event) {
  switch (event) {
    case 0:
    case 1:
    case 2:
    case 5:
    case 6:
      return true;
    default:
      return false;
  }
}
}  // namespace

int console_control_handler(uint32_t event) {
  if (!ends_the_session(event)) return 0;
  // The handle is read, waited on and terminated under the lock, and the main thread empties the
  // slot under the same lock before it closes the handle. So whatever the interleaving, a handler
  // either finds the slot empty and does nothing, or uses a handle that cannot be closed before it
  // lets go of the lock. The main thread empties the slot only after the child has ended, so a
  // handler in its grace wait then returns at once and the main thread never waits long here.
  platform::lock_shared_state();
  platform::Handle process = running_child.process;
  if (process != nullptr && !platform::wait_for(process, console_grace_milliseconds)) {
    platform::terminate_process(process, 0);
  }
  platform::unlock_shared_state();
  // Never consumed: the next handler (by default the system's, which ends the launcher) runs.
  return 0;
}
