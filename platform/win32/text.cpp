/*
 * Widens single bytes by the C locale and classifies wide digits.
 */
#include "platform/text.h"

#include <cstdlib>
#include <cwctype>

#include "platform/win32/win32.h"

namespace platform {

size_t narrow_byte_to_wide(char byte, char16_t out[2]) {
  const char narrow[2] = {byte, 0};
  wchar_t converted[2] = {0, 0};
  // Returns 0 for a zero byte and (size_t)-1 for one that does not convert alone.
  size_t result = std::mbstowcs(converted, narrow, 2);
  out[0] = static_cast<char16_t>(converted[0]);
  out[1] = static_cast<char16_t>(converted[1]);
  return result;
}

bool is_wide_digit(char16_t unit) { return iswctype(static_cast<wint_t>(unit), _DIGIT) != 0; }

}  // namespace platform
