/*
 * Converts names between UTF-8 and UTF-16, refusing malformed text with std::invalid_argument, and
 * makes upper-case keys for names.
 */
#include "packer/names.h"

#include <stdexcept>

#include "common/utf.h"
#include "packer/host.h"

namespace packer {

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  if (!utf::to_utf16(text, &out, utf::LoneSurrogates::refused)) {
    throw std::invalid_argument("not valid UTF-8");
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  if (!utf::to_utf8(text, &out, utf::LoneSurrogates::refused)) {
    throw std::invalid_argument("holds an unpaired surrogate");
  }
  return out;
}

// Works on single 16-bit units, so characters stored as surrogate pairs keep their case in the
// key.
std::u16string case_key(std::u16string_view name) {
  std::u16string key;
  key.reserve(name.size());
  for (char16_t unit : name) {
    // Surrogate halves have no case.
    key += unit >= 0xD800 && unit <= 0xDFFF ? unit : host::upper_case_unit(unit);
  }
  return key;
}

}  // namespace packer
