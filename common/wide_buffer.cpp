/*
 * Bounded UTF-16 text building: copying and appending both go through append_at, which aborts
 * rather than cut a text that does not fit.
 */
#include "common/wide_buffer.h"

#include <cstdlib>

#include "platform/output.h"
#include "platform/text.h"

size_t wide_length(const char16_t* text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}

int wide_compare(const char16_t* a, const char16_t* b) {
  while (*a != 0 && *a == *b) ++a, ++b;
  // Ordered by unit value; a text that is a prefix of the other sorts first, since its zero is the
  // smaller unit.
  return static_cast<int>(*a) - static_cast<int>(*b);
}

char16_t* wide_duplicate(const char16_t* text) {
  // Counts the zero unit, so the loop copies the terminator too.
  size_t units = wide_length(text) + 1;
  auto* copy = static_cast<char16_t*>(std::malloc(units * sizeof(char16_t)));
  if (copy == nullptr) return nullptr;
  for (size_t i = 0; i < units; ++i) copy[i] = text[i];
  return copy;
}

// Appends src at position `length`, testing the bound before each store.
static void append_at(char16_t* dest, size_t capacity, size_t length, const char16_t* src) {
  for (; *src != 0; ++src) {
    // One unit stays free for the zero: with capacity 4, three units fit and a fourth aborts.
    if (length + 1 >= capacity) platform::abort_process();
    dest[length++] = *src;
    dest[length] = 0;
  }
}

void wide_copy(char16_t* dest, size_t capacity, const char16_t* src) {
  if (capacity == 0) platform::abort_process();
  // An empty src makes append_at store nothing, so the terminator is set here.
  dest[0] = 0;
  append_at(dest, capacity, 0, src);
}

void wide_append(char16_t* dest, size_t capacity, const char16_t* src) {
  append_at(dest, capacity, wide_length(dest), src);
}

void wide_append_char(char16_t* dest, size_t capacity, char16_t unit) {
  const char16_t one[2] = {unit, 0};
  append_at(dest, capacity, wide_length(dest), one);
}

char16_t narrow_char_to_wide(char byte) {
  char16_t out[2] = {0, 0};
  if (platform::narrow_byte_to_wide(byte, out) != 1) platform::abort_process();
  return out[0];
}

void wide_append_narrow(char16_t* dest, size_t capacity, const char* text) {
  for (; *text != 0; ++text) wide_append_char(dest, capacity, narrow_char_to_wide(*text));
}
