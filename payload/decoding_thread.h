// Decoding ahead of the reader: a second thread runs the round decoder (payload/round_decoder.h)
// and hands its blocks over where they were decoded, so that the payload is decoded while the
// files are checked and written. The reader (payload/reader.h) takes the bytes in order; they are
// exactly those that decoding on its own thread would give, and a failure shows where it would
// have shown there.
#pragma once

#include <cstdint>

#include "payload/round_decoder.h"
#include "platform/threads.h"

// How far the reader may lag behind the decoding thread at least before the decoder waits for it,
// in blocks of the most a zstd block yields. The frame's window gives that lag already when it is
// as large (2 MiB for every product of more than 2 MiB); beside a smaller window the round buffer
// is made as large as for a window of the queue's size.
constexpr uint32_t decoding_queue_blocks = 4;
constexpr size_t decoding_queue_bytes = size_t{decoding_queue_blocks} * ZSTD_BLOCKSIZE_MAX;

struct DecodingThread {
  platform::Monitor* monitor;
  platform::Handle thread;
  RoundDecoder* decoder;  // the reader's; only the decoding thread uses it while it runs
  // Guarded by the monitor, in stream offsets: bytes handed over so far, and released by the
  // reader (everything it took before the span it holds).
  uint64_t filled;
  uint64_t released;
  // The handed-over bytes run on at the start of `lap_buffer` from the stream offset `lap_start`.
  // The decoder never gets more than one lap ahead of the reader, so one such point is enough.
  uint64_t lap_start;
  unsigned char* lap_buffer;
  bool finished;  // nothing will follow: the input ran out, or the stream broke
  bool stop;      // the reader closes: nothing is wanted any more
  // The reader's side: the stream offset of the next byte to take, and where it lies.
  uint64_t taken;
  const unsigned char* take_at;
  // The sizes of the spans taken in turn, at most (tests vary the hand-over); none: a window's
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
// window's bytes at most. Tests set it to vary the hand-over; it is read when decoding starts.
void set_decoding_block_sizes(const uint32_t* sizes, uint32_t count);

// Starts decoding ahead with `decoder` (begun, nothing decoded yet; its queue is made room for
// here) when the process may run on two processors or more and a thread and its lock can be had;
// nullptr otherwise (the reader then decodes on its own thread, as it always may).
DecodingThread* start_decoding_ahead(RoundDecoder* decoder);
// Releases the span the reader took before (when it took one) and waits for the next bytes. False
// when none will come: the input ran out or the stream broke, so that the request cannot be met.
bool take_decoded_span(DecodingThread* decoding, const unsigned char** span, size_t* size);
// Stops the decoding thread wherever it is, waits for its end and releases the lock; the decoder
// is its owner's again.
void stop_decoding_ahead(DecodingThread* decoding);
