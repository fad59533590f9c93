// Which child names the system would start through its command interpreter rather than as a
// program: the launcher refuses to start such a child and skorva-pack refuses to build one in.
#pragma once

#include <cstddef>

#include "common/ascii_case.h"

// Whether the `length` units at `name` end in .bat or .cmd, in any ASCII letter case.
template <typename Unit>
bool is_batch_file_name(const Unit* name, size_t length) {
  return ends_with_ignoring_ascii_case(name, length, ".BAT") ||
         ends_with_ignoring_ascii_case(name, length, ".CMD");
}
