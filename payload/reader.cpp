// The payload stream reader. Portable core: plain functions over a reader that the caller owns.
// Every failure is returned to the caller: a missing header, no memory, damage, and a name too long
// for its buffer; the reader is then never read from again.
#include "payload/reader.h"

#include <cstdlib>
#include <cstring>

#include "payload/decoding_thread.h"
#include "payload/entry_record.h"
#include "payload/format.h"

namespace {

// A refill from the decoding thread: its next block becomes the window. When none will come, the
// request cannot be met, as when the entry stream ends on the reader's own thread.
bool take_next_block(PayloadReader& reader) {
  uint32_t size = 0;
  if (!take_decoded_block(reader.decoding, reader.holding_block, &reader.window, &size)) {
    reader.holding_block = false;
    return false;
  }
  reader.holding_block = true;
  reader.output.dst = reader.window;
  reader.output.size = size;
  reader.output.pos = 0;
  return true;
}

// Refills the window until it holds a byte: from the decoding thread's next block, or by running
// the decompressor here. False when the stream ends or breaks first.
bool refill_window(PayloadReader& reader) {
  while (reader.output.pos == reader.output.size) {
    if (reader.decoding != nullptr) {
      if (!take_next_block(reader)) return false;
      continue;
    }
    // After a refill that filled the whole window the decompressor may hold more output even when
    // it has taken all of its input.
    if (reader.input.pos >= reader.input.size && !reader.last_refill_full) return false;
    reader.output.size = payload_window_size;
    reader.output.pos = 0;
    size_t result = ZSTD_decompressStream(reader.context, &reader.output, &reader.input);
    if (ZSTD_isError(result)) return false;
    reader.last_refill_full = reader.output.pos == payload_window_size;
    // A refill may yield no bytes (say, at the end of a frame while input remains); the loop then
    // asks again.
    reader.output.size = reader.output.pos;
    reader.output.pos = 0;
  }
  return true;
}

// The slow half of a read request: the window runs dry at least once. `destination` receives the
// `wanted` bytes; whatever the window still holds is handed out first. False when the stream ends
// or breaks before they are all there.
bool read_with_refills(PayloadReader& reader, unsigned char* destination, uint64_t wanted) {
  for (;;) {
    // An empty window may have no memory at all yet (the decoding thread's first block).
    if (reader.output.pos == reader.output.size && !refill_window(reader)) return false;
    size_t available = reader.output.size - reader.output.pos;
    size_t n = available < wanted ? available : static_cast<size_t>(wanted);
    std::memcpy(destination, reader.window + reader.output.pos, n);
    reader.output.pos += n;
    destination += n;
    wanted -= n;
    if (wanted == 0) return true;
  }
}

// One read request. Nearly every request is served from the window as it stands.
inline bool read_request(PayloadReader& reader, unsigned char* destination, uint64_t count) {
  if (reader.output.size - reader.output.pos >= count) {
    std::memcpy(destination, reader.window + reader.output.pos, static_cast<size_t>(count));
    reader.output.pos += static_cast<size_t>(count);
    return true;
  }
  return read_with_refills(reader, destination, count);
}

// The entry decoder's source: the window; a read fails when the stream runs dry or breaks.
bool read_from_window(void* reader, unsigned char* destination, size_t count) {
  return read_request(*static_cast<PayloadReader*>(reader), destination, count);
}

}  // namespace

bool payload_header_is_present(const unsigned char* payload, uint64_t size) {
  // An array shorter than the magic has no header either; never read past its end.
  if (payload == nullptr || size < payload_format::magic_size) return false;
  for (size_t i = 0; i < payload_format::magic_size; ++i) {
    if (payload[i] != payload_format::magic[i]) return false;
  }
  return true;
}

Failure open_payload_reader(PayloadReader& reader, const unsigned char* payload, uint64_t size) {
  if (!payload_header_is_present(payload, size)) return Failure{FailureKind::header_missing};
  reader.window = static_cast<unsigned char*>(std::malloc(payload_window_size));
  if (reader.window == nullptr) return Failure{FailureKind::out_of_memory};
  reader.context = ZSTD_createDCtx();
  if (reader.context == nullptr) return Failure{FailureKind::out_of_memory};
  reader.input.src = payload + payload_format::magic_size;
  reader.input.size = static_cast<size_t>(size - payload_format::magic_size);
  reader.input.pos = 0;
  reader.output.dst = reader.window;
  reader.output.size = 0;
  reader.output.pos = 0;
  reader.holding_block = false;
  reader.last_refill_full = false;
  reader.decoding = start_decoding_ahead(reader.context, &reader.input);
  if (reader.decoding != nullptr) {
    // The ring's blocks serve as the window from the first refill on.
    std::free(reader.window);
    reader.window = nullptr;
    reader.output.dst = nullptr;
  }
  return Failure{};
}

Failure read_payload_exact(PayloadReader& reader, void* destination, uint64_t count) {
  if (read_request(reader, static_cast<unsigned char*>(destination), count)) return Failure{};
  return Failure{FailureKind::decode_failed};
}

Failure read_payload_span(PayloadReader& reader, uint64_t most, const unsigned char** bytes,
                          size_t* count) {
  if (reader.output.pos == reader.output.size && !refill_window(reader)) {
    return Failure{FailureKind::decode_failed};
  }
  size_t available = reader.output.size - reader.output.pos;
  *count = available < most ? available : static_cast<size_t>(most);
  *bytes = reader.window + reader.output.pos;
  reader.output.pos += *count;
  return Failure{};
}

// The decoder writes up to 1023 units and the terminator into the entry's name.
static_assert(decltype(PayloadEntry::name)::capacity == payload_format::max_name_units + 1,
              "an entry's name holds the longest name the decoder takes");

Failure read_payload_entry(PayloadReader& reader, PayloadEntry& entry) {
  EntryRecord record;
  record.name = entry.name.text;
  switch (decode_entry_record(EntrySource{&reader, read_from_window}, record)) {
    case EntryRecordStatus::entry:
      entry.size = record.size;
      entry.checksum = record.checksum;
      return Failure{};
    case EntryRecordStatus::end_marker:
      entry.name.text[0] = 0;
      return Failure{};
    // The decoder stopped before the name could pass its buffer.
    case EntryRecordStatus::name_too_long:
      stop_payload_decoding(reader);
      return Failure{FailureKind::bound_passed};
    default:
      stop_payload_decoding(reader);
      return Failure{FailureKind::decode_failed};
  }
}

void stop_payload_decoding(PayloadReader& reader) {
  if (reader.decoding == nullptr) return;
  stop_decoding_ahead(reader.decoding);
  reader.decoding = nullptr;
  reader.holding_block = false;
  reader.window = nullptr;  // a block of the ring, released with it
}

void close_payload_reader(PayloadReader& reader) {
  stop_payload_decoding(reader);  // the thread uses the context until it has stopped
  ZSTD_freeDCtx(reader.context);
  std::free(reader.window);
  reader.context = nullptr;
  reader.window = nullptr;
  reader.output = ZSTD_outBuffer{nullptr, 0, 0};
}
