/*
 * Keeps the launcher's path in static storage after the first successful query, and appends the
 * process id as text.
 */
#include "common/own_process.h"

#include "common/decimal.h"
#include "platform/system.h"

OwnProcess own_process;

const char16_t* own_module_path() {
  WideBuffer<module_path_capacity>& path = own_process.module_path;
  if (path.text[0] == 0) {
    if (platform::module_file_name(path.text, path.capacity) == 0) {
      // Zero in element 0 means not yet read, so a failed call must restore it.
      path.text[0] = 0;
      return nullptr;
    }
    path.text[path.capacity - 1] = 0;  // a path cut to the buffer ends within it
  }
  return path.text;
}

void append_process_id(char16_t* dest, size_t capacity) {
  char digits[128];
  format_decimal(digits, sizeof digits, platform::current_process_id());
  wide_append_narrow(dest, capacity, digits);
}
