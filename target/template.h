// Path templates: keywords in braces expanded on the user's machine, and the target directory.
#pragma once

#include <cstdint>

#include "launcher/wide_buffer.h"

// The absolute directory into which the payload is unpacked (expanded, then normalised).
extern WideBuffer<4096> target_directory;

// Expands `spec` into dest (capacity units, terminator included). Returns false on an unknown
// keyword, a literal without room, or a value that cannot be obtained; dest then holds what was
// produced so far. A value that does not fit ends the process.
bool expand_template(char16_t* dest, const char16_t* spec, uint64_t capacity);

// Makes target_directory absolute in place; ends the process when that is impossible in 4096 units.
void normalize_target_directory();
