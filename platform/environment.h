// The process environment block. Part of the platform seam (types.h).
#pragma once

#include "platform/types.h"

namespace platform {

uint32_t get_environment_variable(const char16_t* name, char16_t* buffer, uint32_t capacity);
bool set_environment_variable(const char16_t* name, const char16_t* value);  // null value deletes

}  // namespace platform
