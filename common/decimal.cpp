#include "common/decimal.h"

void format_decimal(char* out, size_t capacity, int64_t value, int minimum_digits) {
  if (capacity == 0) return;
  // Counted as unsigned, so that the most negative value has a magnitude too.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char reversed[24];  // 20 digits at most, for 2^64 - 1
  int digits = 0;
  do {
    reversed[digits++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  size_t at = 0;
  if (value < 0 && at + 1 < capacity) out[at++] = '-';
  for (int zeros = minimum_digits - digits; zeros > 0 && at + 1 < capacity; --zeros) out[at++] = '0';
  while (digits > 0 && at + 1 < capacity) out[at++] = reversed[--digits];
  out[at] = 0;
}
