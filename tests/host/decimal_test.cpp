// Integers as decimal text: signs, zeros in front, the extremes, and buffers one short, exact and
// one more.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "common/decimal.h"

namespace {

std::string formatted(int64_t value, int minimum_digits = 1, size_t capacity = 32) {
  char out[40];
  std::memset(out, 'x', sizeof out);
  format_decimal(out, capacity, value, minimum_digits);
  EXPECT_EQ(out[capacity], 'x') << "wrote beyond the buffer";
  return out;
}

TEST(FormatDecimal, Values) {
  struct Case {
    int64_t value;
    int minimum_digits;
    const char* text;
  } cases[] = {
      {0, 1, "0"},
      {7, 1, "7"},
      {1234567, 1, "1234567"},
      {-5, 1, "-5"},
      {-2147024891, 1, "-2147024891"},  // a system error code shown as a signed number
      {4294967295, 1, "4294967295"},
      {INT64_MAX, 1, "9223372036854775807"},
      {INT64_MIN, 1, "-9223372036854775808"},
      {42, 6, "000042"},
      {0, 6, "000000"},
      {999999, 6, "999999"},
      {1234567, 6, "1234567"},  // more digits than asked for: all of them
      {-42, 4, "-0042"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(formatted(c.value, c.minimum_digits), c.text) << c.value;
  }
}

TEST(FormatDecimal, CutToTheBuffer) {
  // "12345" needs 6 bytes with its terminator.
  EXPECT_EQ(formatted(12345, 1, 7), "12345");
  EXPECT_EQ(formatted(12345, 1, 6), "12345");
  EXPECT_EQ(formatted(12345, 1, 5), "1234");
  EXPECT_EQ(formatted(-12345, 1, 3), "-1");
  EXPECT_EQ(formatted(7, 6, 4), "000");
  EXPECT_EQ(formatted(7, 1, 1), "");
  char untouched = 'x';
  format_decimal(&untouched, 0, 7);
  EXPECT_EQ(untouched, 'x');
}

}  // namespace
