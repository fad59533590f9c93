// Decoding ahead of the reader. Portable core: the thread, its lock and its wake-ups come through
// the platform seam.
#include "payload/decoding_thread.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "payload/reader.h"

namespace {

DecodingThread decoding_thread;
uint64_t least_declared_bytes = decoding_ahead_least_bytes;
const uint32_t* chosen_span_sizes = nullptr;
uint32_t chosen_span_size_count = 0;

// Copies a decoded block into its slot with stores that bypass the caches: the slot is read next
// by the other processor, and the decoder has no use for it. `to` is 16-byte aligned.
void copy_into_slot(unsigned char* to, const unsigned char* from, size_t size) {
  size_t done = 0;
#if defined(__SSE2__)
  for (; done + 64 <= size; done += 64) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + done));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + done + 16));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + done + 32));
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + done + 48));
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + done), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + done + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + done + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + done + 48), d);
  }
  // Such stores are not ordered with the ones that follow; the hand-over must come after them.
  _mm_sfence();
#endif
  std::memcpy(to + done, from + done, size - done);
}

// The decoding thread: decodes each block, waits for a free slot, copies the block into it and
// hands it over, until no block follows (the input ran out or the stream broke) or the reader
// stops it. A block that yields no bytes hands nothing over.
void decode_ahead(void* argument) {
  DecodingThread& d = *static_cast<DecodingThread*>(argument);
  RoundDecoder& decoder = *d.decoder;
  platform::enter_monitor(d.monitor);
  while (!d.stop) {
    platform::leave_monitor(d.monitor);
    unsigned char* bytes = nullptr;
    size_t size = 0;
    bool decoded = decode_next_block(decoder, &bytes, &size);
    platform::enter_monitor(d.monitor);
    if (!decoded) break;
    if (size == 0) continue;
    while (!d.stop && d.filled - d.released == decoding_queue_blocks) {
      platform::wait_in_monitor(d.monitor);
    }
    if (d.stop) break;
    // The slot of the block `decoding_queue_blocks` before this one is free: the reader holds
    // nothing of it.
    const uint32_t slot = static_cast<uint32_t>(d.filled % decoding_queue_blocks);
    platform::leave_monitor(d.monitor);
    copy_into_slot(d.slots + size_t{slot} * ZSTD_BLOCKSIZE_MAX, bytes, size);
    platform::enter_monitor(d.monitor);
    d.slot_sizes[slot] = static_cast<uint32_t>(size);
    ++d.filled;
    platform::wake_monitor(d.monitor);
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
  // malloc's blocks are 16-byte aligned on every system the launcher runs on, as the copy needs.
  d.slots = static_cast<unsigned char*>(std::malloc(decoding_queue_bytes));
  d.monitor = d.slots == nullptr ? nullptr : platform::create_monitor();
  d.thread = d.monitor == nullptr ? nullptr : platform::start_thread(decode_ahead, &d);
  if (d.thread == nullptr) {
    if (d.monitor != nullptr) platform::destroy_monitor(d.monitor);
    std::free(d.slots);
    d = DecodingThread{};
    return nullptr;
  }
  return &d;
}

bool take_decoded_span(DecodingThread* decoding, const unsigned char** span, size_t* size) {
  DecodingThread& d = *decoding;
  platform::enter_monitor(d.monitor);
  // The span taken before is done with; a block taken whole is free for the decoder again.
  if (d.reading < d.filled && d.reading_taken == d.slot_sizes[d.reading % decoding_queue_blocks]) {
    ++d.reading;
    d.reading_taken = 0;
    d.released = d.reading;
    platform::wake_monitor(d.monitor);
  }
  while (d.reading == d.filled && !d.finished) platform::wait_in_monitor(d.monitor);
  bool taken = d.reading < d.filled;
  if (taken) {
    const uint32_t slot = static_cast<uint32_t>(d.reading % decoding_queue_blocks);
    uint32_t left = d.slot_sizes[slot] - d.reading_taken;
    uint32_t most = d.span_sizes == nullptr ? left : d.span_sizes[d.spans++ % d.span_size_count];
    *span = d.slots + size_t{slot} * ZSTD_BLOCKSIZE_MAX + d.reading_taken;
    *size = left < most ? left : most;
    d.reading_taken += static_cast<uint32_t>(*size);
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
  std::free(d.slots);
  d = DecodingThread{};
}
