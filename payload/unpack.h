// The unpacking loop: every payload entry is written below the target directory unless a file with
// its size and checksum is already there.
#pragma once

#include <cstdint>

#include "common/failure.h"
#include "common/product.h"
#include "common/wide_buffer.h"
#include "target_dir/directories.h"

struct PayloadReader;  // payload/reader.h

constexpr uint32_t checksum_buffer_size = 256 * 1024;

// Called, when set, as the decoding goes on: the entries' bytes passed so far (written, or found
// intact and skipped) of `total` (all entries' bytes by the entry index; 0 without one). Only a
// start that decodes calls it: one over an intact tree, which decodes nothing, never does.
extern void (*unpack_progress)(uint64_t done, uint64_t total);

// Every entry of the product's payload (and its entry index, when it has one): its file below
// target_directory is tested and written where it is missing or differs; child_executable_path
// receives the first entry's path. The stage owns the reader's whole life: the payload's header is
// checked first; without a usable entry index the reader is opened at once, before the lock, as the
// stream is the only way to test the tree; with one, the files are tested through it first and the
// reader is opened only when one of them must be written. The reader is closed at the end marker,
// or at a failure, which is returned with the decoding stopped and the lock released.
// `made` is the run's list of directories known to exist, `reader` the run's payload reader,
// closed when the stage begins.
Failure unpack_payload(const ProductParameters& product, const char16_t* target_directory,
                       MadeDirectories& made, PayloadReader& reader,
                       PathBuffer& child_executable_path);
// The checksum of the file at path by the payload's rule; 0 when it cannot be read or its size is
// not expected_size (then it is not read).
uint32_t existing_file_checksum(const char16_t* path, uint64_t expected_size);
// The same, reading at most read_size bytes at a time (at most checksum_buffer_size).
uint32_t existing_file_checksum_in_reads(const char16_t* path, uint64_t expected_size,
                                         uint32_t read_size);
