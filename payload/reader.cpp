// The payload stream reader. Portable core: plain functions over a reader that the caller owns.
// Every failure is returned to the caller: a missing header, no memory, damage, and a name too long
// for its buffer; the reader is then never read from again.
#include "payload/reader.h"

#include <cstring>

#include "payload/decoding_thread.h"
#include "payload/entry_record.h"
#include "payload/format.h"

namespace {

// Refills the window until it holds a byte: with the decoding thread's next span, or with the
// next block decoded here. Everything handed out before is done with by then, so that a block
// decoded here may overwrite it. False when the stream ends or breaks first.
bool refill_window(PayloadReader& reader) {
  while (reader.window_taken == reader.window_size) {
    const unsigned char* bytes = nullptr;
    size_t size = 0;
    if (reader.decoding != nullptr) {
      if (!take_decoded_span(reader.decoding, &bytes, &size)) return false;
    } else {
      unsigned char* block = nullptr;
      if (!decode_next_block(reader.decoder, &block, &size)) return false;
      bytes = block;
    }
    // A block may yield no bytes; the loop then asks again.
    reader.window = bytes;
    reader.window_size = size;
    reader.window_taken = 0;
  }
  return true;
}

// The slow half of a read request: the window runs dry at least once. `destination` receives the
// `wanted` bytes; whatever the window still holds is handed out first. False when the stream ends
// or breaks before they are all there.
bool read_with_refills(PayloadReader& reader, unsigned char* destination, uint64_t wanted) {
  for (;;) {
    // An empty window may have no memory at all yet (the decoding thread's first block).
    if (reader.window_taken == reader.window_size && !refill_window(reader)) return false;
    size_t available = reader.window_size - reader.window_taken;
    size_t n = available < wanted ? available : static_cast<size_t>(wanted);
    std::memcpy(destination, reader.window + reader.window_taken, n);
    reader.window_taken += n;
    destination += n;
    wanted -= n;
    if (wanted == 0) return true;
  }
}

// One read request. Nearly every request is served from the window as it stands.
inline bool read_request(PayloadReader& reader, unsigned char* destination, uint64_t count) {
  if (reader.window_size - reader.window_taken >= count) {
    std::memcpy(destination, reader.window + reader.window_taken, static_cast<size_t>(count));
    reader.window_taken += static_cast<size_t>(count);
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
  reader.context = ZSTD_createDCtx();
  if (reader.context == nullptr) return Failure{FailureKind::out_of_memory};
  // The decoder's buffer comes with the first frame, sized for its window.
  begin_round_decoder(reader.decoder, reader.context, payload + payload_format::magic_size,
                      static_cast<size_t>(size - payload_format::magic_size));
  reader.window = nullptr;
  reader.window_size = 0;
  reader.window_taken = 0;
  reader.decoding = start_decoding_ahead(&reader.decoder);
  return Failure{};
}

Failure read_payload_exact(PayloadReader& reader, void* destination, uint64_t count) {
  if (read_request(reader, static_cast<unsigned char*>(destination), count)) return Failure{};
  return Failure{FailureKind::decode_failed};
}

Failure read_payload_span(PayloadReader& reader, uint64_t most, const unsigned char** bytes,
                          size_t* count) {
  if (reader.window_taken == reader.window_size && !refill_window(reader)) {
    return Failure{FailureKind::decode_failed};
  }
  size_t available = reader.window_size - reader.window_taken;
  *count = available < most ? available : static_cast<size_t>(most);
  *bytes = reader.window + reader.window_taken;
  reader.window_taken += *count;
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
}

void close_payload_reader(PayloadReader& reader) {
  stop_payload_decoding(reader);  // the thread uses the decoder until it has stopped
  end_round_decoder(reader.decoder);
  ZSTD_freeDCtx(reader.context);
  reader.context = nullptr;
  reader.window = nullptr;
  reader.window_size = 0;
  reader.window_taken = 0;
}
