// What the launcher knows of its own process and that more than one stage uses.
#pragma once

#include <cstddef>

#include "common/wide_buffer.h"

// The process id in decimal, as "%ld" writes it, appended under the bound rule.
void append_process_id(char16_t* dest, size_t capacity);
template <size_t N>
void append_process_id(WideBuffer<N>& dest) {
  append_process_id(dest.text, N);
}
