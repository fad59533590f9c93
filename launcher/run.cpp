/*
 * Takes one launch from a cleaned environment to the child's exit status. The stages pass their
 * results on through the context and the work storage: the target directory is chosen first, the
 * payload is unpacked into it, and the child path this yields is what gets started. A failed stage
 * returns at once and skips the rest, while the clean-up of folders has no say in the result.
 */
#include "launcher/run.h"

#include "child/console_events.h"
#include "child/launch.h"
#include "common/environment.h"
#include "common/own_process.h"
#include "common/variables.h"
#include "common/wide_buffer.h"
#include "launcher/unpack_window.h"
#include "payload/unpack.h"
#include "platform/child_process.h"
#include "platform/files.h"
#include "platform/system.h"
#include "target_dir/folder_choice.h"
#include "target_dir/old_folders.h"

void prepare_environment() {
  platform::clear_dll_directory();
  env_write(variables::start_time, nullptr);
  env_write(variables::time_us, nullptr);
  env_write(variables::random, nullptr);

  WideBuffer<128> process_id;
  // Made an empty string first, since the process id is appended to what the buffer holds.
  process_id.text[0] = 0;
  append_process_id(process_id);
  env_write(variables::parent, process_id.text);
}

Failure run_launcher(LaunchContext& context, RunWork& work, uint32_t* exit_status) {
  prepare_environment();
  const ProductParameters& product = context.product;
  const char16_t* chosen_template = nullptr;
  Failure failure = choose_target_directory(product, work.made_directories,
                                            context.target_directory, &chosen_template,
                                            &context.folder_file);
  if (failed(failure)) return failure;
  // Registered before the unpacking, so that the handler is in place both while files are written
  // and while the child runs.
  if (!platform::add_console_handler(console_control_handler)) {
    return Failure{FailureKind::register_handler_failed};
  }
  follow_unpacking_in_window(context.product);
  failure = unpack_payload(context.product, context.target_directory.text, work.made_directories,
                           work.payload_reader, context.child_path);
  if (failed(failure)) return failure;
  close_unpack_window();
  StartedChild child = {};
  failure = start_child(product, work.child_start, context.child_path.text,
                        context.target_directory.text, context.argv0, child);
  if (failed(failure)) return failure;
  // Cleanup waits until the child runs, so that it never delays the product's start, and tells
  // nothing: the launcher's output and exit code are the child's alone.
  if (context.folder_file != nullptr && product.keep_versions > 0) {
    remove_old_versions(product, context.target_directory.text, product.keep_versions);
  }
  *exit_status = wait_for_child(child);
  if (context.folder_file != nullptr && removes_run_tree(product, chosen_template)) {
    // This start's own hold goes first, or the folder would count as in use.
    platform::close_handle(context.folder_file);
    context.folder_file = nullptr;
    remove_product_folder(product, context.target_directory.text);
  }
  return Failure{};
}
