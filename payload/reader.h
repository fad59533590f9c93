// The payload stream reader: decompresses the attached payload on demand through one window.
#pragma once

#include <cstdint>

#include <zstd.h>

#include "common/wide_buffer.h"
#include "payload/format.h"

constexpr size_t payload_window_size = 131072;

// One reader over the payload's stream, owned by the run that unpacks it; empty (null window and
// decompressor) while it is closed.
struct PayloadReader {
  ZSTD_DCtx* context;
  ZSTD_inBuffer input;    // everything after the magic; only the decompressor moves pos
  ZSTD_outBuffer output;  // the window; outside a refill: size = valid bytes, pos = handed out
  unsigned char* window;
};

// One entry's record, everything of it before its contents.
struct PayloadEntry {
  WideBuffer<payload_format::max_name_units + 1> name;  // empty at the end marker
  uint64_t size;
  uint32_t checksum;  // never 0
};

// The attached payload's magic at the start of its `size` bytes, or the header failure.
void check_payload_header(const unsigned char* payload, uint64_t size);
// The header checked, then the window and the decompressor made over the payload's stream.
void open_payload_reader(PayloadReader& reader, const unsigned char* payload, uint64_t size);
void read_payload_exact(PayloadReader& reader, void* destination, uint64_t count);
// Reads the next entry's record into `entry` and checks it as it goes: a name that breaks the
// entry name rule (payload/entry_name.h) or a stored checksum of 0 is damage and ends the process
// with the decode failure; a name of more than 1023 units ends it through abort() before it would
// overflow. False at the end marker, where nothing follows the empty name.
bool read_payload_entry(PayloadReader& reader, PayloadEntry& entry);
void close_payload_reader(PayloadReader& reader);
