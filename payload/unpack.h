// The unpacking loop: every payload entry is written below the target directory unless a file with
// its size and checksum is already there.
#pragma once

#include <cstdint>

#include "common/wide_buffer.h"

constexpr uint32_t unpack_chunk_size = 32768;
constexpr uint32_t checksum_buffer_size = 256 * 1024;

extern WideBuffer<4096> target_path;            // the current entry's absolute path
extern WideBuffer<4096> child_executable_path;  // the first entry's target path
// Whether the product's entry index is valid whole (set by open_payload): only then is it used.
extern bool entry_index_usable;

// The payload's header is checked. Without a usable entry index the reader is opened at once, as
// the stream is the only way to test the tree; with one, only when something must be written.
void open_payload();
// Every entry's file is tested and written where it is missing or differs. With a usable index the
// files are tested through it first; when all match nothing is decoded.
void unpack_payload();
// The checksum of the file at path by the payload's rule; 0 when it cannot be read or its size is
// not expected_size (then it is not read).
uint32_t existing_file_checksum(const char16_t* path, uint64_t expected_size);
// The same, reading at most read_size bytes at a time (at most checksum_buffer_size).
uint32_t existing_file_checksum_in_reads(const char16_t* path, uint64_t expected_size,
                                         uint32_t read_size);
