// A read position within a span of bytes whose reads cannot pass the span's end: a read that
// does not fit fails, leaves the position where it was and hands out nothing, and the caller
// checks it. Lengths are compared by subtraction, so that no count can make an offset wrap.
// Portable: plain functions over three numbers, no allocation.
#pragma once

#include <cstdint>

#include "common/little_endian.h"

struct ByteCursor {
  const unsigned char* data;
  uint64_t size;
  uint64_t offset;  // never above size
};

inline ByteCursor cursor_over(const unsigned char* data, uint64_t size, uint64_t offset = 0) {
  return ByteCursor{data, size, offset <= size ? offset : size};
}

inline uint64_t cursor_left(const ByteCursor& cursor) { return cursor.size - cursor.offset; }

// The next `count` bytes in `bytes`, the position moved past them; false when fewer are left.
inline bool cursor_take(ByteCursor& cursor, uint64_t count, const unsigned char*& bytes) {
  if (count > cursor_left(cursor)) return false;
  bytes = cursor.data + cursor.offset;
  cursor.offset += count;
  return true;
}

// The next unsigned little-endian field of `width` bytes (at most 8) in `value`.
inline bool cursor_read_le(ByteCursor& cursor, int width, uint64_t& value) {
  const unsigned char* bytes = nullptr;
  if (!cursor_take(cursor, static_cast<uint64_t>(width), bytes)) return false;
  value = read_le(bytes, width);
  return true;
}

// The `count` bytes at `offset` of the `size` bytes at `data` (not null), or nullptr where they do
// not all lie within them.
inline const unsigned char* bytes_within(const unsigned char* data, uint64_t size, uint64_t offset,
                                         uint64_t count) {
  if (offset > size) return nullptr;
  ByteCursor cursor = cursor_over(data, size, offset);
  const unsigned char* bytes = nullptr;
  return cursor_take(cursor, count, bytes) ? bytes : nullptr;
}
