// The payload stream reader: decompresses the attached payload on demand through one window.
#pragma once

#include <cstdint>

#include <zstd.h>

#include "common/wide_buffer.h"
#include "payload/format.h"

constexpr size_t payload_window_size = 131072;

struct DecodingThread;

// One reader over the payload's stream, owned by the run that unpacks it; empty (null window and
// decompressor) while it is closed.
struct PayloadReader {
  ZSTD_DCtx* context;
  ZSTD_inBuffer input;    // everything after the magic; only the decompressor moves pos
  ZSTD_outBuffer output;  // the window; outside a refill: size = valid bytes, pos = handed out
  unsigned char* window;
  // Decoding ahead on a thread of its own (payload/decoding_thread.h), or nullptr: the window is
  // then refilled on the reader's thread. Ahead, the window is the ring's block last taken.
  DecodingThread* decoding;
  bool holding_block;  // the window is a block of the ring, to be released at the next refill
  bool last_refill_full;  // the decompressor's last refill here filled the whole window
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
// The next bytes of the stream where they lie in the window, without a copy: between 1 and `most`
// (more than 0) of them at `*bytes`, valid until the reader's next read. The window is refilled
// first when it is empty; a stream that has run dry is the decode failure.
size_t read_payload_span(PayloadReader& reader, uint64_t most, const unsigned char** bytes);
// Reads the next entry's record into `entry` and checks it as it goes: a name that breaks the
// entry name rule (payload/entry_name.h) or a stored checksum of 0 is damage and ends the process
// with the decode failure; a name of more than 1023 units ends it through abort() before it would
// overflow. False at the end marker, where nothing follows the empty name.
bool read_payload_entry(PayloadReader& reader, PayloadEntry& entry);
// Stops decoding ahead, when it runs, so that the process can end on a failure with no thread
// left working; the reader is then closed or the process ended, never read from again.
void stop_payload_decoding(PayloadReader& reader);
void close_payload_reader(PayloadReader& reader);
