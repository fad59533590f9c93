// The payload stream reader: decompresses the attached payload on demand through one window.
#pragma once

#include <cstdint>

#include <zstd.h>

#include "common/wide_buffer.h"

constexpr size_t payload_window_size = 131072;

struct PayloadReader {
  ZSTD_DCtx* context;
  ZSTD_inBuffer input;    // everything after the magic; only the decompressor moves pos
  ZSTD_outBuffer output;  // the window; outside a refill: size = valid bytes, pos = handed out
  unsigned char* window;
};

extern PayloadReader payload_reader;
extern WideBuffer<1024> entry_name;  // the name most recently read by read_entry_name

void check_payload_header();  // the magic, or the header failure
void open_payload_reader();   // the header checked, then the window and the decompressor made
void read_payload_exact(void* destination, uint64_t count);
void read_entry_name();  // an empty name is the end marker
void close_payload_reader();
