// The payload's decoder over its round buffer. Portable core: zstd and the heap only.
//
// It reads the stream as ZSTD_decompressStream reads it: concatenated frames one after the other,
// skippable frames passed over, a frame needing a dictionary refused, a window beyond zstd's default
// limit refused, the frame's checksum checked when it has one, and input that runs out no failure
// in itself: what was decoded up to there is handed out (a raw block cut short too, as far as it
// goes), and only a request beyond it fails.
#include "payload/round_decoder.h"

#include <cstdlib>

#include "payload/format.h"

namespace {

// ZSTD_decompressStream's limit with default parameters: 2^27, and a frame of one segment whose
// window is its content size may pass it by the one byte that zstd allows.
constexpr uint64_t largest_window = (uint64_t{1} << ZSTD_WINDOWLOG_LIMIT_DEFAULT) + 1;
static_assert(ZSTD_WINDOWLOG_LIMIT_DEFAULT == payload_format::max_window_log,
              "the packer caps windows at what the decoder takes");
// zstd counts a smaller window as this one (its absolute minimum) before it checks the limit.
constexpr uint64_t smallest_window = uint64_t{1} << 10;

size_t input_left(const RoundDecoder& d) { return static_cast<size_t>(d.input_end - d.input); }

bool is_block(ZSTD_nextInputType_e type) {
  return type == ZSTDnit_block || type == ZSTDnit_lastBlock;
}

enum class Step { done, out_of_input, broken };

// Feeds zstd what it asks for next, a header or a checksum that yields no bytes. At the frame's
// end the frame is left.
Step step_over_header(RoundDecoder& d) {
  size_t wanted = ZSTD_nextSrcSizeToDecompress(d.context);
  if (wanted == 0) {
    d.in_frame = false;
    return Step::done;
  }
  if (input_left(d) < wanted) return Step::out_of_input;
  size_t result = ZSTD_decompressContinue(d.context, nullptr, 0, d.input, wanted);
  if (ZSTD_isError(result)) return Step::broken;
  d.input += wanted;
  return Step::done;
}

// The next frame's header read and checked as ZSTD_decompressStream checks it, and the decoder
// begun on it.
Step begin_frame(RoundDecoder& d) {
  ZSTD_frameHeader header;
  size_t result = ZSTD_getFrameHeader(&header, d.input, input_left(d));
  if (ZSTD_isError(result)) return Step::broken;
  if (result > 0) return Step::out_of_input;  // the header itself is cut short
  d.frame_buffer_size = 0;
  d.block_size_max = 0;
  d.frame_content_size = ZSTD_CONTENTSIZE_UNKNOWN;
  if (header.frameType == ZSTD_frame) {
    uint64_t window = header.windowSize;
    if (window < smallest_window) window = smallest_window;
    if (window > largest_window) return Step::broken;
    size_t size = ZSTD_decodingBufferSize_min(window, header.frameContentSize);
    if (ZSTD_isError(size)) return Step::broken;
    d.frame_buffer_size = size;
    d.block_size_max = header.blockSizeMax;
    d.frame_content_size = header.frameContentSize;
  }
  if (ZSTD_isError(ZSTD_decompressBegin(d.context))) return Step::broken;
  d.in_frame = true;
  d.frame_started = false;
  d.frame_decoded = 0;
  return Step::done;
}

}  // namespace

void begin_round_decoder(RoundDecoder& decoder, ZSTD_DCtx* context, const unsigned char* input,
                         size_t size) {
  decoder = RoundDecoder{};
  decoder.context = context;
  decoder.input = input;
  decoder.input_end = input + size;
}

bool decode_next_block(RoundDecoder& d, unsigned char** bytes, size_t* size) {
  // Up to the next block: past frame headers, block headers and checksums.
  for (;;) {
    Step step = Step::done;
    if (!d.in_frame) {
      if (input_left(d) == 0) return false;
      step = begin_frame(d);
    } else if (!is_block(ZSTD_nextInputType(d.context))) {
      step = step_over_header(d);
    } else if (input_left(d) == 0) {
      return false;  // the input ran out right before a block, or inside a raw one
    } else {
      break;
    }
    if (step != Step::done) return false;
  }
  if (!d.frame_started && d.frame_buffer_size > d.buffer_size) {
    // A frame with a larger window than the one before: nothing of the old buffer is wanted.
    std::free(d.buffer);
    d.buffer = static_cast<unsigned char*>(std::malloc(d.frame_buffer_size));
    d.buffer_size = d.buffer == nullptr ? 0 : d.frame_buffer_size;
    if (d.buffer == nullptr) return false;
  }
  // The most this block may yield: a block's most, and never more than its frame has left.
  size_t capacity = d.block_size_max;
  if (d.frame_content_size != ZSTD_CONTENTSIZE_UNKNOWN &&
      d.frame_content_size - d.frame_decoded < capacity) {
    capacity = static_cast<size_t>(d.frame_content_size - d.frame_decoded);
  }
  // Each frame starts a lap, as in ZSTD_decompressStream: its history then lies in at most two
  // runs of the buffer, which is all that zstd can follow.
  if (!d.frame_started || d.buffer_size - d.write_at < capacity) d.write_at = 0;
  d.frame_started = true;
  // A raw block cut short by the end of the input is taken as far as it goes, as
  // ZSTD_decompressStream takes it; zstd refuses a short piece of any other block.
  size_t wanted = ZSTD_nextSrcSizeToDecompress(d.context);
  if (input_left(d) < wanted) wanted = input_left(d);
  unsigned char* at = d.buffer + d.write_at;
  size_t result = ZSTD_decompressContinue(d.context, at, capacity, d.input, wanted);
  if (ZSTD_isError(result)) return false;
  d.input += wanted;
  d.write_at += result;
  d.frame_decoded += result;
  // On through the headers after it, so that its bytes are handed out only once what follows
  // them in their frame is found sound or missing.
  while (d.in_frame && !is_block(ZSTD_nextInputType(d.context))) {
    Step step = step_over_header(d);
    if (step == Step::broken) return false;
    if (step == Step::out_of_input) break;
  }
  *bytes = at;
  *size = result;
  return true;
}

void end_round_decoder(RoundDecoder& decoder) {
  std::free(decoder.buffer);
  decoder.buffer = nullptr;
  decoder.buffer_size = 0;
}
