// What the launcher knows of its own process and that more than one stage uses.
#pragma once

#include <cstddef>

#include "common/wide_buffer.h"

// The launcher's module path holds up to 4096 units whole: the longest path the launcher builds
// (4095 units) and one more, so that element 0 of the child's command line and the launcher's
// directory stay exact even one unit past that limit. A longer path is cut to 4096 units, as the
// system cuts a path too long for the buffer it is given.
constexpr size_t module_path_capacity = 4097;

// What the launcher keeps of its own process: static storage, empty at process start.
struct OwnProcess {
  WideBuffer<module_path_capacity> module_path;  // read at its first use, kept for the run
};
extern OwnProcess own_process;

// The launcher's full path as the system reports it, read once for the run (element 0 of the
// child's command line, the launcher's directory, the template's program keywords). nullptr
// while the system gives none; the next use then asks again.
const char16_t* own_module_path();

// The process id in decimal, as "%ld" writes it, appended under the bound rule.
void append_process_id(char16_t* dest, size_t capacity);
template <size_t N>
void append_process_id(WideBuffer<N>& dest) {
  append_process_id(dest.text, N);
}
