// The payload stream reader: decodes the attached payload on demand and hands its bytes out where
// the decoder left them.
#pragma once

#include <cstdint>

#include "common/failure.h"
#include "common/wide_buffer.h"
#include "payload/format.h"
#include "payload/round_decoder.h"

// The most bytes of one hand-over, the window: a zstd block's most.
constexpr size_t payload_window_size = 131072;
static_assert(payload_window_size == ZSTD_BLOCKSIZE_MAX, "a window holds a whole block");

struct DecodingThread;

// One reader over the payload's stream, owned by the run that unpacks it; empty (null window and
// context) while it is closed.
struct PayloadReader {
  ZSTD_DCtx* context;
  RoundDecoder decoder;  // over everything after the magic
  // The bytes being handed out: a block in the decoder's buffer, or a span of it from the decoding
  // thread. `window_size` bytes at `window`, the first `window_taken` of them handed out.
  const unsigned char* window;
  size_t window_size;
  size_t window_taken;
  // Decoding ahead on a thread of its own (payload/decoding_thread.h), or nullptr: the decoder
  // then runs on the reader's thread, at each refill.
  DecodingThread* decoding;
};

// One entry's record, everything of it before its contents.
struct PayloadEntry {
  WideBuffer<payload_format::max_name_units + 1> name;  // empty at the end marker
  uint64_t size;
  uint32_t checksum;  // never 0
};

// Whether the attached payload's magic stands at the start of its `size` bytes.
bool payload_header_is_present(const unsigned char* payload, uint64_t size);
// The header checked, then the decoder made over the payload's stream: the header failure, or the
// memory failure, when it cannot be.
Failure open_payload_reader(PayloadReader& reader, const unsigned char* payload, uint64_t size);
// Exactly `count` bytes, or the decode failure when the stream ends or breaks before them.
Failure read_payload_exact(PayloadReader& reader, void* destination, uint64_t count);
// The next bytes of the stream where they lie in the window, without a copy: between 1 and `most`
// (more than 0) of them, `*count` bytes at `*bytes`, valid until the reader's next read; the
// window is refilled first when it is empty. The decode failure when the stream ends or breaks
// before a byte.
Failure read_payload_span(PayloadReader& reader, uint64_t most, const unsigned char** bytes,
                          size_t* count);
// Reads the next entry's record into `entry` and checks it as it goes: a name that breaks the
// entry name rule (payload/entry_name.h) or a stored checksum of 0 is damage, the decode failure;
// a name of more than 1023 units passes the name's bound, found before it would overflow. At the
// end marker, where nothing follows, the entry's name is empty.
Failure read_payload_entry(PayloadReader& reader, PayloadEntry& entry);
// Stops decoding ahead, when it runs, so that a failure is reported with no thread left working;
// the reader is then closed, never read from again.
void stop_payload_decoding(PayloadReader& reader);
void close_payload_reader(PayloadReader& reader);
