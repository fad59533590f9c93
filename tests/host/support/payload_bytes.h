// Payload bytes for tests, built apart from the code under test: entry streams laid out by hand,
// frames made straight through the zstd API, and the outer layer around them; and the launcher's
// reader driven the way the unpacking loop drives it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "payload/reader.h"

namespace payload_test {

struct Entry {
  std::u16string name;
  std::string contents;
};

std::string le(uint64_t value, int bytes);
uint32_t crc_of(const std::string& bytes);           // zlib's CRC-32, as it is
uint32_t stored_crc_of(const std::string& bytes);    // 0 written as 1
std::string name_bytes(const std::u16string& name);  // UTF-16LE units and the zero unit
std::string record(const std::u16string& name, uint64_t size, uint32_t checksum,
                   const std::string& contents);
std::string record(const Entry& entry);                    // with its true size and checksum
std::string stream_of(const std::vector<Entry>& entries);  // records and the end marker

// A frame without content size, so that its header is magic, descriptor byte 0, then the window
// descriptor at offset 5; with `checksum`, the descriptor byte is 4 and the frame ends with the
// checksum of its contents.
std::string frame_of(const std::string& stream, int window_log = 20, bool checksum = false);
// A whole payload of one entry whose frame declares its window by this descriptor byte.
std::string with_window_descriptor(unsigned char descriptor);
// A whole payload whose frame was compressed against a dictionary (ID 4242).
std::string dictionary_payload();
// "QEV", the given bytes, six zero bytes and the trailer.
std::string outer(const std::string& frame);
// A whole payload of these entries: their stream in one frame, inside the outer layer.
inline std::string payload_of(const std::vector<Entry>& entries) {
  return outer(frame_of(stream_of(entries)));
}
// The same entries through skorva-pack's writer.
std::string packed(const std::vector<Entry>& entries, int level = 3);

// An entry index laid out by hand around `entry_bytes` (entries without contents, as
// index_record gives them, and no end marker): "QEVI", the CRC-32 of what follows it, the
// entries, the end marker.
std::string index_around(const std::string& entry_bytes);
// One entry of an index: name, zero unit, size, checksum.
inline std::string index_record(const std::u16string& name, uint64_t size, uint32_t checksum) {
  return record(name, size, checksum, "");
}
// The index of these entries, with their true sizes and checksums.
std::string index_of(const std::vector<Entry>& entries);

// Reading back through the launcher's reader, as the unpacking loop does.
struct ReadEntry {
  std::u16string name;
  uint64_t size;
  uint32_t checksum;
  std::string contents;
};
// The reader that the helpers below drive.
PayloadReader& test_reader();
// Points the product at `payload` (kept alive by the caller) and opens a fresh reader; the open's
// failure, or none.
Failure start_reader(const std::string& payload);
// One entry: its record (name, size, checksum, checked as the launcher checks them), then the
// contents in requests of at most `chunk` bytes. False at the end marker, and at the reader's
// first failure, which goes to `failure`.
bool read_entry(ReadEntry& entry, uint64_t chunk, Failure& failure);
// The same where no failure is expected: one is a test failure.
bool read_entry(ReadEntry& entry, uint64_t chunk);
// Every entry, then the reader closed; a failure is a test failure.
std::vector<ReadEntry> read_all(const std::string& payload, uint64_t chunk = 32768);
// The reader's first failure over the whole of `payload` (opened, every entry and its contents
// read), or none; the reader is closed after it.
Failure first_read_failure(const std::string& payload);

}  // namespace payload_test
