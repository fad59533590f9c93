// Every number in the launcher's data (the product data section, the entry stream's sizes and
// checksums, the entry index, the payload's trailer, the PE headers that the packer reads) is an
// unsigned little-endian field.
#pragma once

#include <cstdint>

// The unsigned little-endian field of `width` bytes at `bytes`.
inline uint64_t read_le(const unsigned char* bytes, int width) {
  uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}
