// Starting the child, waiting for it and passing on its exit code. Portable: the system is reached
// only through platform::.
#include "child/launch.h"

#include "child/command_line.h"
#include "common/environment.h"
#include "common/failure.h"
#include "common/messages.h"
#include "common/variables.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/output.h"

namespace {
// The system's code for a file that is not a program image (ERROR_BAD_EXE_FORMAT).
constexpr uint32_t bad_exe_format = 193;

char16_t ascii_lower(char16_t unit) { return unit >= u'A' && unit <= u'Z' ? unit + 32 : unit; }

bool ends_with_ignoring_case(const char16_t* text, const char16_t* ending) {
  size_t text_length = 0, ending_length = 0;
  while (text[text_length] != 0) ++text_length;
  while (ending[ending_length] != 0) ++ending_length;
  if (ending_length > text_length) return false;
  const char16_t* tail = text + text_length - ending_length;
  for (size_t i = 0; i < ending_length; ++i) {
    if (ascii_lower(tail[i]) != ending[i]) return false;
  }
  return true;
}
}  // namespace

ChildState child_state;

bool is_batch_file(const char16_t* path) {
  return ends_with_ignoring_case(path, u".bat") || ends_with_ignoring_case(path, u".cmd");
}

const char16_t* launcher_directory() {
  WideBuffer<module_path_capacity>& directory = child_state.launcher_directory;
  // Without a module path the child is told an empty directory.
  const char16_t* module_path = own_module_path();
  wide_copy(directory, module_path != nullptr ? module_path : u"");
  char16_t* last_backslash = nullptr;
  for (char16_t* unit = directory.text; *unit != 0; ++unit) {
    if (*unit == u'\\') last_backslash = unit;
  }
  // No trailing backslash: a launcher in a drive's root gives "C:" alone.
  if (last_backslash != nullptr) *last_backslash = 0;
  return directory.text;
}

void set_child_environment(const char16_t* argv0) {
  env_write(variables::launcher_directory, launcher_directory());
  env_write(variables::original_argv0, argv0);
}

uint32_t launch_child_and_wait(const char16_t* child_path, const char16_t* target_directory,
                               const char16_t* argv0) {
  set_child_environment(argv0);
  platform::StandardHandles handles = platform::standard_handles();
  CommandLine& command_line = child_state.command_line;
  build_child_command_line(target_directory, command_line);

  // The system would run a batch file through its command interpreter with this command line,
  // whose element 0 is the launcher: each launcher would start another, without end. So a batch
  // file is refused as the system refuses any file that is no program.
  if (is_batch_file(child_path)) {
    report_system_error(messages::launch_failed, bad_exe_format);
    platform::exit_process(2);
  }
  platform::Handle process = nullptr;
  if (!platform::create_process(child_path, command_line.text, handles, &process)) {
    report_system_error(messages::launch_failed, platform::last_error());
    platform::exit_process(2);
  }

  uint32_t exit_status = 0;
  // The slot is shared with the console handler's thread, so it is written only under the lock.
  platform::lock_shared_state();
  child_state.process = process;
  platform::unlock_shared_state();

  platform::wait_forever(process);
  if (!platform::exit_code(process, &exit_status)) exit_status = 1;

  // The handler uses the handle only while it holds the lock and only after finding it in the
  // slot, so once the slot is empty under the lock no handler holds or can take the handle, and
  // it can be closed. The child has ended by now, so a handler inside its grace wait returns at
  // once and the lock is not held for long.
  platform::lock_shared_state();
  child_state.process = nullptr;
  platform::unlock_shared_state();
  platform::close_handle(process);
  return exit_status;
}
