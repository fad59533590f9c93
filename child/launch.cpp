// Starting the child, waiting for it and passing on its exit code. Portable: the system is reached
// only through platform::.
#include "child/launch.h"

#include "child/command_line.h"
#include "common/batch_file.h"
#include "common/environment.h"
#include "common/held_file.h"
#include "common/product.h"
#include "common/system_path.h"
#include "common/variables.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/output.h"

namespace {
// The system's code for a file that is not a program image (ERROR_BAD_EXE_FORMAT).
constexpr uint32_t bad_exe_format = 193;
// The longest path CreateProcessW starts a program from (MAX_PATH less the terminator), and the
// "\\?\" that the short form keeps in front of it.
constexpr size_t longest_startable_path = 259;
constexpr size_t extended_prefix_length = 4;

// The name the system is given for the child. CreateProcessW takes a plain path only below 260
// units, and not the extended form above it; a longer path is given in its short (8.3) form, as
// GetShortPathNameW makes it from the extended form. A volume that makes no short names leaves
// the path as long as it was: the child cannot be started from there, which is said, rather than
// handing the system a path it cannot take: nullptr then.
const char16_t* application_name(const char16_t* child_path, SystemPathBuffer& short_form) {
  if (wide_length(child_path) <= longest_startable_path) return child_path;
  SystemPathBuffer system_form;
  uint32_t length = platform::short_path_name(system_path(child_path, system_form),
                                              short_form.text, short_form.capacity);
  if (length == 0 || length >= short_form.capacity) return nullptr;
  bool extended = short_form.text[0] == u'\\' && short_form.text[1] == u'\\' &&
                  short_form.text[2] == u'?' && short_form.text[3] == u'\\';
  if (length - (extended ? extended_prefix_length : 0) > longest_startable_path) return nullptr;
  return short_form.text;
}
}  // namespace

RunningChild running_child;

bool is_batch_file(const char16_t* path) { return is_batch_file_name(path, wide_length(path)); }

const char16_t* launcher_directory(WideBuffer<module_path_capacity>& directory) {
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

void set_child_environment(const char16_t* argv0, WideBuffer<module_path_capacity>& directory) {
  env_write(variables::launcher_directory, launcher_directory(directory));
  env_write(variables::original_argv0, argv0);
}

Failure start_child(const ProductParameters& product, ChildStart& start, const char16_t* child_path,
                    const char16_t* target_directory, const char16_t* argv0, StartedChild& child) {
  set_child_environment(argv0, start.launcher_directory);
  platform::StandardHandles handles = platform::standard_handles();
  CommandLine& command_line = start.command_line;
  build_child_command_line(product, target_directory, command_line);

  // The system would run a batch file through its command interpreter with this command line,
  // whose element 0 is the launcher: each launcher would start another, without end. So a batch
  // file is refused as the system refuses any file that is no program.
  if (is_batch_file(child_path)) {
    return Failure{FailureKind::launch_failed, nullptr, bad_exe_format};
  }
  SystemPathBuffer short_form;
  const char16_t* application = application_name(child_path, short_form);
  if (application == nullptr) return Failure{FailureKind::child_path_too_long, child_path};

  // The child and whatever it starts live in a job that ends with the launcher, however the
  // launcher is ended. It is created suspended, so that it starts nothing before it is in the job.
  // A job that cannot be made or joined (an enclosing job that forbids it) never stops the start.
  platform::Handle job = nullptr;
  if (!product.child_survives_launcher) job = platform::create_kill_on_close_job();
  platform::Handle process = nullptr, thread = nullptr;
  HeldFileRetry retry = {};
  while (!platform::create_process(application, command_line.text, handles, job != nullptr,
                                   &process, &thread)) {
    uint32_t error = platform::last_error();
    if (wait_for_holder(retry, error)) continue;
    if (job != nullptr) platform::close_handle(job);
    if (is_still_held(error)) return Failure{FailureKind::held_file, child_path};
    return Failure{FailureKind::launch_failed, nullptr, error};
  }
  if (job != nullptr) {
    platform::assign_to_job(job, process);
    platform::resume_thread(thread);
  }
  platform::close_handle(thread);

  // The slot is shared with the console handler's thread, so it is written only under the lock.
  platform::lock_shared_state();
  running_child.process = process;
  platform::unlock_shared_state();
  child = StartedChild{process, job};
  return Failure{};
}

uint32_t wait_for_child(StartedChild child) {
  platform::Handle process = child.process, job = child.job;
  uint32_t exit_status = 0;
  platform::wait_forever(process);
  if (!platform::exit_code(process, &exit_status)) exit_status = 1;

  // The handler uses the handle only while it holds the lock and only after finding it in the
  // slot, so once the slot is empty under the lock no handler holds or can take the handle, and
  // it can be closed. The child has ended by now, so a handler inside its grace wait returns at
  // once and the lock is not held for long.
  platform::lock_shared_state();
  running_child.process = nullptr;
  platform::unlock_shared_state();
  platform::close_handle(process);
  // The child ended by itself: what it left running on purpose (a server, an updater) keeps
  // running after the launcher.
  if (job != nullptr) {
    platform::lift_kill_on_close(job);
    platform::close_handle(job);
  }
  return exit_status;
}

Failure launch_child_and_wait(const ProductParameters& product, ChildStart& start,
                              const char16_t* child_path, const char16_t* target_directory,
                              const char16_t* argv0, uint32_t* exit_code) {
  StartedChild child = {};
  Failure failure = start_child(product, start, child_path, target_directory, argv0, child);
  if (failed(failure)) return failure;
  *exit_code = wait_for_child(child);
  return Failure{};
}
