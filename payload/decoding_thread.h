// Decoding ahead of the reader: a second thread runs the decompressor and hands its output over in
// blocks through a small ring, so that the payload is decoded while the files are checked and
// written. The reader (payload/reader.h) takes the blocks in order; the bytes it hands out are
// exactly those that decoding on its own thread would give, and a failure shows where it would
// have shown there.
#pragma once

#include <cstdint>

#include <zstd.h>

#include "platform/threads.h"

// The ring: blocks of at most a window's bytes each. Its memory is the peak that decoding ahead
// adds beyond the decompressor's own.
constexpr uint32_t decoding_ring_blocks = 4;

struct DecodingThread {
  platform::Monitor* monitor;
  platform::Handle thread;
  ZSTD_DCtx* context;      // the reader's; only the decoding thread uses it while it runs
  ZSTD_inBuffer* input;    // the same
  unsigned char* blocks;   // decoding_ring_blocks blocks of payload_window_size bytes
  uint32_t block_bytes[decoding_ring_blocks];
  // Guarded by the monitor: blocks filled and released so far; [released, filled) belong to the
  // reader, the block at `released` being the one it reads while it holds one.
  uint64_t filled;
  uint64_t released;
  bool finished;  // no block will follow: the input ran out, or the decompressor failed
  bool stop;      // the reader closes: no block is wanted any more
  // The sizes the decoding thread's blocks take in turn (tests vary the hand-over); none: whole
  // windows.
  const uint32_t* block_sizes;
  uint32_t block_size_count;
};

// The sizes of the next decoding thread's blocks, in turn; nullptr (the default) for whole windows.
// Tests set it to vary the hand-over; it is read when decoding starts.
void set_decoding_block_sizes(const uint32_t* sizes, uint32_t count);

// Starts decoding ahead over `context` and `input` when the process may run on two processors or
// more and a thread, its lock and the ring can be had; nullptr otherwise (the reader then decodes
// on its own thread, as it always may).
DecodingThread* start_decoding_ahead(ZSTD_DCtx* context, ZSTD_inBuffer* input);
// Releases the block the reader held (when it held one) and waits for the next. False when none
// will come: the input ran out or the frame is damaged, so that the request cannot be met.
bool take_decoded_block(DecodingThread* decoding, bool holding, unsigned char** block,
                        uint32_t* size);
// Stops the decoding thread wherever it is, waits for its end and releases the ring and the lock.
void stop_decoding_ahead(DecodingThread* decoding);
