/*
 * Serialises entries into a byte stream, little-endian throughout, then compresses the stream and
 * wraps it as a payload. The two steps are separate, so a stream altered by a test can still be
 * wrapped.
 */
#include "support/payload_builder.h"

#include <zlib.h>
#include <zstd.h>

#include <stdexcept>

uint32_t test_checksum(const std::string& contents) {
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(contents.data()),
                    static_cast<uInt>(contents.size()));
  // Empty contents have CRC 0, so they are stored with checksum 1.
  return crc == 0 ? 1 : static_cast<uint32_t>(crc);
}

static void put_le(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string entry_stream(const std::vector<TestEntry>& entries) {
  std::string stream;
  for (const auto& entry : entries) {
    for (char16_t unit : entry.name) put_le(stream, unit, 2);
    put_le(stream, 0, 2);
    put_le(stream, entry.contents.size(), 8);
    put_le(stream, test_checksum(entry.contents), 4);
    stream += entry.contents;
  }
  // An empty name, just its terminator, marks the end.
  put_le(stream, 0, 2);
  return stream;
}

std::string wrap_payload(const std::string& stream, int level) {
  std::string frame(ZSTD_compressBound(stream.size()), '\0');
  size_t size = ZSTD_compress(frame.data(), frame.size(), stream.data(), stream.size(), level);
  if (ZSTD_isError(size)) throw std::runtime_error(ZSTD_getErrorName(size));
  frame.resize(size);
  std::string payload = "QEV" + frame + std::string(6, '\0');
  // The size is taken before the trailer is appended: a 40-byte frame gives 3 + 40 + 6 = 49.
  put_le(payload, payload.size(), 8);
  return payload;
}
