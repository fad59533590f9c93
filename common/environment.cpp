/*
 * Reads and writes environment variables through the platform layer, widening narrow names in a
 * small stack buffer and handing values back as heap copies.
 */
#include "common/environment.h"

#include "common/wide_buffer.h"
#include "platform/environment.h"

namespace {
constexpr uint32_t value_scratch_units = 32768;
using EnvironmentName = WideBuffer<40>;

void convert_name(EnvironmentName& converted, const char* name) {
  converted.text[0] = 0;
  wide_append_narrow(converted, name);
}
}  // namespace

char16_t* env_read_wide(const char16_t* name) {
  // Takes 64 KiB of the calling thread's stack during each read.
  char16_t scratch[value_scratch_units];
  scratch[0] = 0;
  uint32_t length = platform::get_environment_variable(name, scratch, value_scratch_units);
  // A value of 32767 units still passes; from 32768 on it had no room for its terminator, so the
  // scratch is not used.
  if (length == 0 || length >= value_scratch_units) return nullptr;
  return wide_duplicate(scratch);
}

char16_t* env_read(const char* name) {
  EnvironmentName converted;
  convert_name(converted, name);
  return env_read_wide(converted.text);
}

bool env_write(const char* name, const char16_t* value) {
  EnvironmentName converted;
  convert_name(converted, name);
  return platform::set_environment_variable(converted.text, value);
}
