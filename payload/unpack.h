// The unpacking loop: every payload entry is written below the target directory unless a file with
// its checksum is already there.
#pragma once

#include <cstdint>

#include "launcher/wide_buffer.h"

constexpr uint32_t unpack_chunk_size = 32768;
constexpr uint32_t checksum_buffer_size = 256 * 1024;

extern WideBuffer<4096> target_path;            // the current entry's absolute path
extern WideBuffer<4096> child_executable_path;  // the first entry's target path

void unpack_payload();
// The checksum of the file at path by the payload's rule when it holds exactly expected_size
// bytes; 0 when it holds another number of bytes (it is then not read) or cannot be read.
uint32_t existing_file_checksum(const char16_t* path, uint64_t expected_size);
// The same, reading at most read_size bytes at a time (at most checksum_buffer_size).
uint32_t existing_file_checksum_in_reads(const char16_t* path, uint64_t expected_size,
                                         uint32_t read_size);
