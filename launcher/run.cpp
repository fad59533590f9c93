#include "launcher/run.h"

#include "child/console_events.h"
#include "child/launch.h"
#include "common/environment.h"
#include "common/failure.h"
#include "common/messages.h"
#include "common/own_process.h"
#include "common/variables.h"
#include "common/wide_buffer.h"
#include "launcher/unpack_window.h"
#include "payload/unpack.h"
#include "platform/child_process.h"
#include "platform/system.h"
#include "target_dir/template.h"

void prepare_environment() {
  platform::clear_dll_directory();
  env_write(variables::start_time, nullptr);
  env_write(variables::time_us, nullptr);
  env_write(variables::random, nullptr);

  WideBuffer<128> process_id;
  process_id.text[0] = 0;
  append_process_id(process_id);
  env_write(variables::parent, process_id.text);
}

static void compute_target_directory(const ProductParameters& product,
                                     PathBuffer& target_directory) {
  const char16_t* target_template = product.target_template;
  // A failed expansion is reported before the normalisation, which would end the process
  // silently over what it left (nothing at all when the first folder could not be found).
  if (!expand_template(target_directory.text, target_template, target_directory.capacity,
                       product)) {
    report_template_failure(target_template);
  }
  normalize_target_directory(target_directory);
}

uint32_t run_launcher(LaunchContext& context, RunWork& work) {
  prepare_environment();
  compute_target_directory(context.product, context.target_directory);
  if (!platform::add_console_handler(console_control_handler)) {
    fatal_error(messages::register_handler_failed);
  }
  follow_unpacking_in_window(context.product);
  unpack_payload(context.product, context.target_directory.text, work.made_directories,
                 work.payload_reader, context.child_path);
  close_unpack_window();
  return launch_child_and_wait(context.product, work.child_start, context.child_path.text,
                               context.target_directory.text, context.argv0);
}
