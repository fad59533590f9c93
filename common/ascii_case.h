// ASCII letter case, the one the system's names and keywords ignore: only 'a'..'z' and 'A'..'Z'
// fold, every other unit stays as it is. Portable: plain code over text of any unit type (UTF-16
// in the launcher, UTF-8 in the packer), no platform calls and no allocation.
#pragma once

#include <cstddef>

template <typename Unit>
constexpr Unit ascii_upper(Unit unit) {
  return unit >= Unit('a') && unit <= Unit('z') ? static_cast<Unit>(unit - 'a' + 'A') : unit;
}

// Whether the `length` units at `text` are `upper` (upper-case ASCII) in any ASCII letter case.
// Stops at the first unit that differs, so a terminator within the length is never passed.
template <typename Unit>
bool matches_ignoring_ascii_case(const Unit* text, size_t length, const char* upper) {
  size_t i = 0;
  for (; i < length; ++i) {
    if (upper[i] == 0 || ascii_upper(text[i]) != Unit(upper[i])) return false;
  }
  return upper[i] == 0;
}

// Whether the `length` units at `text` end with `upper` (upper-case ASCII) in any letter case.
template <typename Unit>
bool ends_with_ignoring_ascii_case(const Unit* text, size_t length, const char* upper) {
  size_t upper_length = 0;
  while (upper[upper_length] != 0) ++upper_length;
  if (upper_length > length) return false;
  return matches_ignoring_ascii_case(text + length - upper_length, upper_length, upper);
}
