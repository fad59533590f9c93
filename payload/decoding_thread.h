// Decoding ahead of the reader: a second thread runs the round decoder (payload/round_decoder.h)
// and copies each block it decodes into a ring of block-sized slots, from which the reader takes
// it, so that the payload is decoded while the files are checked and written. The reader
// (payload/reader.h) takes the bytes in order; they are exactly those that decoding on its own
// thread would give, and a failure shows where it would have shown there.
//
// The copy keeps the decoder's history its own: when the writing thread reads bytes in the round
// buffer itself, the decoder's next lap over them waits on the caches of both processors, and
// under Wine that made the decoding thread 30-50% slower than decoding alone. The slots are
// written past the caches, so the copy costs the decoder little and leaves its history in place.
#pragma once

#include <cstdint>

#include "payload/round_decoder.h"
#include "platform/threads.h"

// How many decoded blocks the reader may lag behind before the decoder waits for it: enough to
// ride over a run of small files, whose creations and renames leave the writer without time to
// take bytes.
constexpr uint32_t decoding_queue_blocks = 8;
constexpr size_t decoding_queue_bytes = size_t{decoding_queue_blocks} * ZSTD_BLOCKSIZE_MAX;

struct DecodingThread {
  platform::Monitor* monitor;
  platform::Handle thread;
  RoundDecoder* decoder;  // the reader's; only the decoding thread uses it while it runs
  unsigned char* slots;   // decoding_queue_blocks slots of ZSTD_BLOCKSIZE_MAX bytes
  // Guarded by the monitor, in blocks counted from the stream's start: blocks handed over so far,
  // and released by the reader (every block before the one it holds a span of). Block n lies in
  // slot n % decoding_queue_blocks, `slot_sizes` bytes of it.
  uint64_t filled;
  uint64_t released;
  uint32_t slot_sizes[decoding_queue_blocks];
  bool finished;  // nothing will follow: the input ran out, or the stream broke
  bool stop;      // the reader closes: nothing is wanted any more
  // The reader's side: the block it takes from, and how much of it it has taken.
  uint64_t reading;
  uint32_t reading_taken;
  // The sizes of the spans taken in turn, at most (tests vary the hand-over); none: a block's
  // bytes at most.
  const uint32_t* span_sizes;
  uint32_t span_size_count;
  uint64_t spans;
};

// A stream that its frame declares shorter than this is decoded on the reader's own thread: a
// second thread would save less than it costs to start (under Wine about 1.5 ms, the time that
// decoding 1 MB takes, and 1 MB of memory).
constexpr uint64_t decoding_ahead_least_bytes = 2 * 1024 * 1024;
// The least declared stream to decode ahead from the next start on (tests take any stream).
void set_decoding_ahead_least_bytes(uint64_t bytes);

// The sizes of the next decoding thread's hand-overs, in turn; nullptr (the default) for a
// block's bytes at most. Tests set it to vary the hand-over; it is read when decoding starts.
void set_decoding_block_sizes(const uint32_t* sizes, uint32_t count);

// Starts decoding ahead with `decoder` (begun, nothing decoded yet) when the process may run on
// two processors or more and a thread, its slots and its lock can be had; nullptr otherwise (the
// reader then decodes on its own thread, as it always may).
DecodingThread* start_decoding_ahead(RoundDecoder* decoder);
// Releases the span the reader took before (when it took one) and waits for the next bytes. False
// when none will come: the input ran out or the stream broke, so that the request cannot be met.
bool take_decoded_span(DecodingThread* decoding, const unsigned char** span, size_t* size);
// Stops the decoding thread wherever it is, waits for its end and frees its slots and lock; the
// decoder is its owner's again.
void stop_decoding_ahead(DecodingThread* decoding);
