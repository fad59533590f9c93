#include "support/process_state.h"

#include <cstdlib>

#include "child/command_line.h"
#include "child/launch.h"
#include "payload/reader.h"
#include "payload/unpack.h"
#include "target/directories.h"
#include "target/template.h"

void forget_process_state() {
  // The reader is closed only after its end marker; an earlier end leaves it open.
  if (payload_reader.window != nullptr || payload_reader.context != nullptr) close_payload_reader();
  payload_reader = PayloadReader{};
  entry_name.text[0] = 0;
  for (int32_t i = 0; i < made_directories.count; ++i) std::free(made_directories.entries[i]);
  made_directories.count = 0;
  target_directory.text[0] = 0;
  target_path.text[0] = 0;
  child_executable_path.text[0] = 0;
  entry_index_usable = false;
  child_command_line.text[0] = 0;
  own_module_path_buffer.text[0] = 0;
  launcher_module_path.text[0] = 0;
  launcher_directory_buffer.text[0] = 0;
  child_process_handle = nullptr;
}
