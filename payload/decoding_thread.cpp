// Decoding ahead of the reader. Portable core: the thread, its lock and its wake-ups come through
// the platform seam.
#include "payload/decoding_thread.h"

#include "payload/reader.h"

namespace {

DecodingThread decoding_thread;
uint64_t least_declared_bytes = decoding_ahead_least_bytes;
const uint32_t* chosen_span_sizes = nullptr;
uint32_t chosen_span_size_count = 0;

// The decoding thread: places each block, waits until the reader has released the bytes that the
// block overwrites, decodes it and hands it over, until no block follows (the input ran out or the
// stream broke) or the reader stops it. A block that yields no bytes hands nothing over.
void decode_ahead(void* argument) {
  DecodingThread& d = *static_cast<DecodingThread*>(argument);
  RoundDecoder& decoder = *d.decoder;
  for (;;) {
    uint64_t release_needed = 0;
    bool placed = place_next_block(decoder, &release_needed);
    platform::enter_monitor(d.monitor);
    while (placed && !d.stop && d.released < release_needed) platform::wait_in_monitor(d.monitor);
    if (!placed || d.stop) break;
    platform::leave_monitor(d.monitor);

    unsigned char* bytes = nullptr;
    size_t size = 0;
    bool decoded = decode_placed_block(decoder, &bytes, &size);

    platform::enter_monitor(d.monitor);
    if (!decoded) break;
    if (size > 0) {
      d.lap_start = decoder.lap_start;
      d.lap_buffer = decoder.buffer;
      d.filled = decoder.decoded;
      platform::wake_monitor(d.monitor);
    }
    platform::leave_monitor(d.monitor);
  }
  d.finished = true;
  platform::wake_monitor(d.monitor);
  platform::leave_monitor(d.monitor);
}

}  // namespace

void set_decoding_ahead_least_bytes(uint64_t bytes) { least_declared_bytes = bytes; }

void set_decoding_block_sizes(const uint32_t* sizes, uint32_t count) {
  chosen_span_sizes = count == 0 ? nullptr : sizes;
  chosen_span_size_count = count;
}

DecodingThread* start_decoding_ahead(RoundDecoder* decoder) {
  // On one processor the two threads would only take turns, and each hand-over would cost a
  // switch between them.
  if (platform::usable_processor_count() < 2) return nullptr;
  // A size the frame does not declare, or a header that is no frame's, reads as more than any.
  unsigned long long declared = ZSTD_getFrameContentSize(
      decoder->input, static_cast<size_t>(decoder->input_end - decoder->input));
  if (declared < least_declared_bytes) return nullptr;
  DecodingThread& d = decoding_thread;
  if (d.thread != nullptr) stop_decoding_ahead(&d);  // a reader dropped without being closed
  d = DecodingThread{};
  d.decoder = decoder;
  d.span_sizes = chosen_span_sizes;
  d.span_size_count = chosen_span_size_count;
  d.monitor = platform::create_monitor();
  if (d.monitor == nullptr) return nullptr;
  decoder->queue_bytes = decoding_queue_bytes;
  d.thread = platform::start_thread(decode_ahead, &d);
  if (d.thread == nullptr) {
    decoder->queue_bytes = 0;
    platform::destroy_monitor(d.monitor);
    d = DecodingThread{};
    return nullptr;
  }
  return &d;
}

bool take_decoded_span(DecodingThread* decoding, const unsigned char** span, size_t* size) {
  DecodingThread& d = *decoding;
  platform::enter_monitor(d.monitor);
  if (d.released != d.taken) {
    d.released = d.taken;
    platform::wake_monitor(d.monitor);
  }
  while (d.filled == d.taken && !d.finished) platform::wait_in_monitor(d.monitor);
  bool taken = d.filled > d.taken;
  if (taken) {
    if (d.taken == d.lap_start) d.take_at = d.lap_buffer;
    // A span never runs past the end of a lap: the bytes go on at the buffer's start.
    uint64_t end = d.taken < d.lap_start ? d.lap_start : d.filled;
    uint64_t most = payload_window_size;
    if (d.span_sizes != nullptr) most = d.span_sizes[d.spans++ % d.span_size_count];
    *span = d.take_at;
    *size = static_cast<size_t>(end - d.taken < most ? end - d.taken : most);
    d.take_at += *size;
    d.taken += *size;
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
  d = DecodingThread{};
}
