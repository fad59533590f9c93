// The CRC-32 of the bytes the launcher writes and tests: libdeflate's, and on processors with
// 256-bit carry-less multiplication (VPCLMULQDQ and AVX2) a wider fold of the same checksum that
// takes the bytes about 1.7 times as fast where they sit in the cache, after decoding or a read.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32 of `size` more bytes after `crc`, as libdeflate_crc32 and zlib's crc32 count it.
uint32_t crc32_update(uint32_t crc, const unsigned char* bytes, size_t size);

// Whether this processor takes the wide fold (tests compare it with libdeflate's).
bool crc32_folds_wide();
// The wide fold alone over `blocks` (two or more) of 128 bytes; only where crc32_folds_wide().
uint32_t crc32_fold_wide(uint32_t crc, const unsigned char* bytes, size_t blocks);
