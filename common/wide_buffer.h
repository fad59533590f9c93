// Bounded UTF-16 strings. Every operation that writes into a buffer either completes, leaving a
// terminated string, or ends the process through abort(): nothing is ever truncated.
#pragma once

#include <cstddef>
#include <cstdint>

template <size_t N>
struct WideBuffer {
  static constexpr size_t capacity = N;
  char16_t text[N];
};

// Every path the launcher builds (the target directory, a file's path below it, a directory on
// the way) holds at most 4095 units and its terminator.
constexpr size_t path_capacity = 4096;
using PathBuffer = WideBuffer<path_capacity>;

size_t wide_length(const char16_t* text);
int wide_compare(const char16_t* a, const char16_t* b);  // exact, unit by unit (wcscmp)
char16_t* wide_duplicate(const char16_t* text);           // heap copy (_wcsdup); nullptr if none

// The bound rule: with L units already held and K to add, the result must fit in capacity − 1.
void wide_copy(char16_t* dest, size_t capacity, const char16_t* src);
void wide_append(char16_t* dest, size_t capacity, const char16_t* src);
void wide_append_char(char16_t* dest, size_t capacity, char16_t unit);
void wide_append_narrow(char16_t* dest, size_t capacity, const char* text);
char16_t narrow_char_to_wide(char byte);

template <size_t N>
void wide_copy(WideBuffer<N>& dest, const char16_t* src) { wide_copy(dest.text, N, src); }
template <size_t N>
void wide_append(WideBuffer<N>& dest, const char16_t* src) { wide_append(dest.text, N, src); }
template <size_t N>
void wide_append_char(WideBuffer<N>& dest, char16_t unit) { wide_append_char(dest.text, N, unit); }
template <size_t N>
void wide_append_narrow(WideBuffer<N>& dest, const char* text) {
  wide_append_narrow(dest.text, N, text);
}
