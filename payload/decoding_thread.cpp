// Decoding ahead of the reader. Portable core: the thread, its lock and its wake-ups come through
// the platform seam.
#include "payload/decoding_thread.h"

#include <cstdlib>

#include "payload/reader.h"

namespace {

DecodingThread decoding_thread;
const uint32_t* chosen_block_sizes = nullptr;
uint32_t chosen_block_size_count = 0;

// The decoding thread: fills the ring's free blocks one refill each, as the reader's own refills
// would, until the input runs out (and the last refill left room in its block, so that the
// decompressor holds nothing more), the decompressor fails, or the reader stops it. A refill that
// yields no bytes hands nothing over and is made again.
void decode_ahead(void* argument) {
  DecodingThread& d = *static_cast<DecodingThread*>(argument);
  bool last_refill_full = false;
  uint64_t refills = 0;
  platform::enter_monitor(d.monitor);
  for (;;) {
    while (!d.stop && d.filled - d.released >= decoding_ring_blocks) {
      platform::wait_in_monitor(d.monitor);
    }
    if (d.stop) break;
    if (d.input->pos >= d.input->size && !last_refill_full) {
      d.finished = true;
      break;
    }
    uint32_t slot = static_cast<uint32_t>(d.filled % decoding_ring_blocks);
    platform::leave_monitor(d.monitor);

    size_t capacity = payload_window_size;
    if (d.block_sizes != nullptr) capacity = d.block_sizes[refills++ % d.block_size_count];
    ZSTD_outBuffer output = {d.blocks + size_t{slot} * payload_window_size, capacity, 0};
    size_t result = ZSTD_decompressStream(d.context, &output, d.input);

    platform::enter_monitor(d.monitor);
    if (ZSTD_isError(result)) {
      d.finished = true;
      break;
    }
    last_refill_full = output.pos == capacity;
    if (output.pos > 0) {
      d.block_bytes[slot] = static_cast<uint32_t>(output.pos);
      ++d.filled;
      platform::wake_monitor(d.monitor);
    }
  }
  platform::wake_monitor(d.monitor);
  platform::leave_monitor(d.monitor);
}

}  // namespace

void set_decoding_block_sizes(const uint32_t* sizes, uint32_t count) {
  chosen_block_sizes = count == 0 ? nullptr : sizes;
  chosen_block_size_count = count;
}

DecodingThread* start_decoding_ahead(ZSTD_DCtx* context, ZSTD_inBuffer* input) {
  // On one processor the two threads would only take turns, and each hand-over would cost a
  // switch between them.
  if (platform::usable_processor_count() < 2) return nullptr;
  DecodingThread& d = decoding_thread;
  if (d.thread != nullptr) stop_decoding_ahead(&d);  // a reader dropped without being closed
  d = DecodingThread{};
  d.context = context;
  d.input = input;
  d.block_sizes = chosen_block_sizes;
  d.block_size_count = chosen_block_size_count;
  d.blocks = static_cast<unsigned char*>(std::malloc(decoding_ring_blocks * payload_window_size));
  d.monitor = d.blocks == nullptr ? nullptr : platform::create_monitor();
  d.thread = d.monitor == nullptr ? nullptr : platform::start_thread(decode_ahead, &d);
  if (d.thread == nullptr) {
    if (d.monitor != nullptr) platform::destroy_monitor(d.monitor);
    std::free(d.blocks);
    d = DecodingThread{};
    return nullptr;
  }
  return &d;
}

bool take_decoded_block(DecodingThread* decoding, bool holding, unsigned char** block,
                        uint32_t* size) {
  DecodingThread& d = *decoding;
  platform::enter_monitor(d.monitor);
  if (holding) {
    ++d.released;
    platform::wake_monitor(d.monitor);
  }
  while (d.filled == d.released && !d.finished) platform::wait_in_monitor(d.monitor);
  bool taken = d.filled > d.released;
  if (taken) {
    uint32_t slot = static_cast<uint32_t>(d.released % decoding_ring_blocks);
    *block = d.blocks + size_t{slot} * payload_window_size;
    *size = d.block_bytes[slot];
  }
  platform::leave_monitor(d.monitor);
  return taken;
}

void stop_decoding_ahead(DecodingThread* decoding) {
  DecodingThread& d = *decoding;
  platform::enter_monitor(d.monitor);
  d.stop = true;
  platform::wake_monitor(d.monitor);
  platform::leave_monitor(d.monitor);
  platform::join_thread(d.thread);
  platform::destroy_monitor(d.monitor);
  std::free(d.blocks);
  d = DecodingThread{};
}
