// The payload's decoder: zstd's buffer-less API over one round buffer that is the frame's history,
// so that every block is decoded in place, where its bytes can be handed out.
//
// Blocks are decoded one after the other into the buffer; a frame's first block, and a block that
// would not fit before the buffer's end, start again at its beginning (a new lap). A block is
// written only where the bytes it overwrites lie outside the frame's window (the buffer's size sees
// to that); the caller is done with a block's bytes before it asks for the next block.
#pragma once

#include <cstddef>
#include <cstdint>

#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

struct RoundDecoder {
  ZSTD_DCtx* context;
  const unsigned char* input;  // the next byte of the payload's stream not yet taken by zstd
  const unsigned char* input_end;
  unsigned char* buffer;
  size_t buffer_size;
  // The frame being decoded: between its header and its end.
  bool in_frame;
  bool frame_started;       // a block of it has been decoded (its first block starts a new lap)
  size_t frame_buffer_size;  // what it needs: zstd's minimum for its window
  uint64_t frame_content_size;  // ZSTD_CONTENTSIZE_UNKNOWN when the header leaves it out
  uint64_t frame_decoded;
  size_t block_size_max;
  size_t write_at;  // where the next block goes
};

// Ready to decode the stream of `size` bytes at `input` with `context`; the buffer is allocated
// by the first frame that needs one.
void begin_round_decoder(RoundDecoder& decoder, ZSTD_DCtx* context, const unsigned char* input,
                         size_t size);
// Reads the stream up to the next block, decodes it and reads on through the headers after it, up
// to the next block or the frame's end (its checksum checked), so that bytes are handed out only
// once what follows them in their frame is found sound or missing. False when no block follows
// (the input ran out) or the stream broke; otherwise the block's bytes are `*size` bytes at
// `*bytes` (maybe none).
bool decode_next_block(RoundDecoder& decoder, unsigned char** bytes, size_t* size);
// Frees the buffer; the context stays its owner's.
void end_round_decoder(RoundDecoder& decoder);
