// Builds attached payloads in memory for tests: entries in order, then the end marker, compressed
// into one zstd frame behind the magic, with zero fill and trailer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TestEntry {
  std::u16string name;
  std::string contents;
};

// The entry stream alone (names, sizes, checksums, contents, end marker).
std::string entry_stream(const std::vector<TestEntry>& entries);
// Magic, a frame of `stream` at `level`, six zero bytes and the trailer.
std::string wrap_payload(const std::string& stream, int level = 3);
inline std::string make_payload(const std::vector<TestEntry>& entries) {
  return wrap_payload(entry_stream(entries));
}
uint32_t test_checksum(const std::string& contents);  // CRC-32, 0 stored as 1
