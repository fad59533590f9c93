#include "common/own_process.h"

#include <cstdio>

#include "platform/system.h"

void append_process_id(char16_t* dest, size_t capacity) {
  char digits[128];
  std::snprintf(digits, sizeof digits, "%ld", static_cast<long>(platform::current_process_id()));
  wide_append_narrow(dest, capacity, digits);
}
