// The payload stream reader. Portable core: plain functions over one process-wide reader. Every
// failure ends the process: a missing header, no memory and damage through fatal_error, a name too
// long for its buffer through abort().
#include "payload/reader.h"

#include <cstdlib>
#include <cstring>

#include "common/failure.h"
#include "common/little_endian.h"
#include "common/messages.h"
#include "common/product.h"
#include "payload/decoding_thread.h"
#include "payload/entry_name.h"
#include "payload/format.h"
#include "platform/output.h"

PayloadReader payload_reader;

namespace {

// A refill from the decoding thread: its next block becomes the window. When none will come, the
// request cannot be met, as when the entry stream ends on the reader's own thread.
void take_next_block(PayloadReader& reader) {
  uint32_t size = 0;
  if (!take_decoded_block(reader.decoding, reader.holding_block, &reader.window, &size)) {
    reader.holding_block = false;
    fatal_error(messages::decode_failed);
  }
  reader.holding_block = true;
  reader.output.dst = reader.window;
  reader.output.size = size;
  reader.output.pos = 0;
}

// The slow half of a read request: the window runs dry at least once. `destination` receives the
// `wanted` bytes; whatever the window still holds is handed out first.
void read_with_refills(unsigned char* destination, uint64_t wanted) {
  PayloadReader& reader = payload_reader;
  // Set while the last refill of this request filled the whole window: the decompressor may then
  // hold more output even when it has taken all of its input.
  bool window_filled = false;
  for (;;) {
    size_t available = reader.output.size - reader.output.pos;
    if (available > 0) {
      size_t n = available < wanted ? available : static_cast<size_t>(wanted);
      std::memcpy(destination, reader.window + reader.output.pos, n);
      reader.output.pos += n;
      destination += n;
      wanted -= n;
      if (wanted == 0) return;
      continue;
    }
    if (reader.decoding != nullptr) {
      take_next_block(reader);
      continue;
    }
    if (reader.input.pos >= reader.input.size && !window_filled) {
      fatal_error(messages::decode_failed);  // the entry stream ended before the request was met
    }
    reader.output.size = payload_window_size;
    reader.output.pos = 0;
    size_t result = ZSTD_decompressStream(reader.context, &reader.output, &reader.input);
    if (ZSTD_isError(result)) fatal_error(messages::decode_failed);
    window_filled = reader.output.pos == payload_window_size;
    // A refill may yield no bytes (say, at the end of a frame while input remains); the loop then
    // comes straight back to the refill decision and asks again.
    reader.output.size = reader.output.pos;
    reader.output.pos = 0;
  }
}

// One read request. Nearly every request is served from the window as it stands.
inline void read_request(unsigned char* destination, uint64_t count) {
  PayloadReader& reader = payload_reader;
  if (reader.output.size - reader.output.pos >= count) {
    std::memcpy(destination, reader.window + reader.output.pos, static_cast<size_t>(count));
    reader.output.pos += static_cast<size_t>(count);
    return;
  }
  read_with_refills(destination, count);
}

}  // namespace

void check_payload_header() {
  const ProductParameters& product = product_parameters();
  // An array shorter than the magic has no header either; never read past its end.
  if (product.payload == nullptr || product.payload_size < payload_format::magic_size) {
    fatal_error(messages::header_missing);
  }
  for (size_t i = 0; i < payload_format::magic_size; ++i) {
    if (product.payload[i] != payload_format::magic[i]) fatal_error(messages::header_missing);
  }
}

void open_payload_reader() {
  check_payload_header();
  const ProductParameters& product = product_parameters();
  PayloadReader& reader = payload_reader;
  reader.window = static_cast<unsigned char*>(std::malloc(payload_window_size));
  if (reader.window == nullptr) fatal_error(messages::out_of_memory);
  reader.context = ZSTD_createDCtx();
  if (reader.context == nullptr) fatal_error(messages::out_of_memory);
  reader.input.src = product.payload + payload_format::magic_size;
  reader.input.size = static_cast<size_t>(product.payload_size - payload_format::magic_size);
  reader.input.pos = 0;
  reader.output.dst = reader.window;
  reader.output.size = 0;
  reader.output.pos = 0;
  reader.holding_block = false;
  reader.decoding = start_decoding_ahead(reader.context, &reader.input);
  if (reader.decoding != nullptr) {
    // The ring's blocks serve as the window from the first refill on.
    std::free(reader.window);
    reader.window = nullptr;
    reader.output.dst = nullptr;
  }
}

void read_payload_exact(void* destination, uint64_t count) {
  read_request(static_cast<unsigned char*>(destination), count);
}

bool read_payload_entry(PayloadEntry& entry) {
  char16_t* name = entry.name.text;
  for (size_t stored = 0;; ++stored) {
    // 1023 units and the terminator fill the buffer; a longer name would overflow it.
    if (stored == entry.name.capacity) platform::abort_process();
    unsigned char bytes[2];
    read_request(bytes, 2);
    char16_t unit = static_cast<char16_t>(bytes[0] | (bytes[1] << 8));
    name[stored] = unit;  // stored before the test, so the terminator is stored too
    if (unit == 0) break;
  }
  if (name[0] == 0) return false;  // the end marker
  // A name that could lead outside the target directory, into a device or a stream, or to a file
  // that Windows would store under another name is damage, found before any path is built from it.
  if (!entry_name_is_valid(name)) {
    stop_payload_decoding();
    fatal_error(messages::decode_failed);
  }
  unsigned char fields[12];
  read_request(fields, sizeof fields);
  entry.size = read_le(fields, 8);
  entry.checksum = static_cast<uint32_t>(read_le(fields + 8, 4));
  // The packer never stores 0, and 0 is what an unreadable file yields: it would always "match".
  if (entry.checksum == 0) {
    stop_payload_decoding();
    fatal_error(messages::decode_failed);
  }
  return true;
}

void stop_payload_decoding() {
  PayloadReader& reader = payload_reader;
  if (reader.decoding == nullptr) return;
  stop_decoding_ahead(reader.decoding);
  reader.decoding = nullptr;
  reader.holding_block = false;
  reader.window = nullptr;  // a block of the ring, released with it
}

void close_payload_reader() {
  PayloadReader& reader = payload_reader;
  stop_payload_decoding();  // the thread uses the context until it has stopped
  ZSTD_freeDCtx(reader.context);
  std::free(reader.window);
  reader.context = nullptr;
  reader.window = nullptr;
  reader.output = ZSTD_outBuffer{nullptr, 0, 0};
}
