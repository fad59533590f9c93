// Path templates: keywords in braces expanded on the user's machine, and the target directory.
#pragma once

#include <cstdint>

#include "common/product.h"
#include "common/wide_buffer.h"

// Expands `spec` into dest (capacity units, terminator included); `product` gives the values of
// the product's own keywords ({COMPANY}, {PRODUCT} and the versions). Returns false on an unknown
// keyword, a literal without room, or a value that cannot be obtained; dest then holds what was
// produced so far. A value that does not fit ends the process, except the temporary directory
// (left out) and the program path (cut to the room).
bool expand_template(char16_t* dest, const char16_t* spec, uint64_t capacity,
                     const ProductParameters& product);

// The same expansion, telling a template that names no folder on this machine (an unset or empty
// {ENV:NAME}: `skipped`, so that the next template may be tried) from one that failed.
enum class Expansion { expanded, skipped, failed };
Expansion expand_template_telling_skip(char16_t* dest, const char16_t* spec, uint64_t capacity,
                                       const ProductParameters& product);

// Makes the expanded target directory absolute in place; false, with the directory as it was, when
// that is impossible within its 4096 units.
bool normalize_target_directory(PathBuffer& directory);

// The generator behind "{RANDOM}", exposed so that its output can be checked for a known seed.
constexpr uint32_t random_value_length = 11;
// Mixes the performance counter, an address on the stack and the process id; never 0.
uint32_t random_seed(int64_t counter, uint64_t address, uint32_t process_id);
// Eight xorshift32 steps from seed, their low bytes in URL-safe Base64 without padding, terminated.
void random_value_from_seed(uint32_t seed, char16_t (&value)[random_value_length + 1]);
