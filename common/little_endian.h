// Every number in the launcher's data (the product data section, the entry stream's sizes and
// checksums, the entry index, the payload's trailer, the PE headers and resources that the packer
// reads and writes) is an unsigned little-endian field. These two functions are the only place that
// knows the byte order.
#pragma once

#include <cstdint>

// The unsigned little-endian field of `width` bytes at `bytes`.
inline uint64_t read_le(const unsigned char* bytes, int width) {
  uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

// Stores the low `width` bytes of `value` at `bytes`, lowest first.
inline void write_le(unsigned char* bytes, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

// Appends the low `width` bytes of `value` to `out` (a byte string of the packer's), lowest first.
template <typename ByteString>
void append_le(ByteString& out, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}
