/*
 * Passes environment reads and writes straight to KERNEL32, so sizes and errors are the system's
 * own.
 */
#include "platform/environment.h"

#include "platform/win32/win32.h"

namespace platform {

uint32_t get_environment_variable(const char16_t* name, char16_t* buffer, uint32_t capacity) {
  return GetEnvironmentVariableW(wide(name), wide(buffer), capacity);
}

bool set_environment_variable(const char16_t* name, const char16_t* value) {
  // A null value deletes the variable.
  return SetEnvironmentVariableW(wide(name), value == nullptr ? nullptr : wide(value)) != 0;
}

}  // namespace platform
