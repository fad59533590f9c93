// Integers as decimal text, without the C runtime's printf: in the launcher that would link the
// runtime's whole formatting engine (floating point included) for a few numbers.
#pragma once

#include <cstddef>
#include <cstdint>

// `value` in decimal into `out` (`capacity` bytes, terminator included): a '-' first when it is
// negative, then at least `minimum_digits` digits, zeros in front. A text longer than the
// buffer is cut to fit; a capacity of 0 writes nothing.
void format_decimal(char* out, size_t capacity, int64_t value, int minimum_digits = 1);
