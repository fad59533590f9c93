// Character conversions of the runtime library. Part of the platform seam (types.h).
#pragma once

#include "platform/types.h"

namespace platform {

// mbstowcs() of the one-byte string {byte, 0} into a two-unit area; returns mbstowcs's result.
size_t narrow_byte_to_wide(char byte, char16_t out[2]);
bool is_wide_digit(char16_t unit);  // iswctype(unit, digit class)

}  // namespace platform
