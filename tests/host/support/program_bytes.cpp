/*
 * Lays out a DOS header and then the PE fields at the offset it names, growing the bytes as
 * needed; with the default header the fields end at 90 bytes and the tail follows.
 */
#include "support/program_bytes.h"

#include <cstring>

namespace {
void put_le(std::string& bytes, size_t offset, uint64_t value, size_t count) {
  if (bytes.size() < offset + count) bytes.resize(offset + count, '\0');
  for (size_t i = 0; i < count; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}
}  // namespace

std::string program_bytes(const std::string& tail, const ProgramHeader& header) {
  std::string bytes(64, '\0');
  bytes[0] = 'M', bytes[1] = 'Z';
  put_le(bytes, 0x3C, header.pe_offset, 4);
  // Room up to the PE header (a far one is padded), then signature, file header and magic.
  size_t at = header.pe_offset;
  if (bytes.size() < at) bytes.resize(at, '\0');
  std::string signature(header.signature, std::strlen(header.signature));
  signature.resize(4, '\0');
  // At the default offset of 64 the bytes end right there, so nothing is replaced and the
  // signature is appended; at 62, two bytes are overwritten and two added.
  bytes.replace(at, std::min(bytes.size() - at, signature.size()), signature);
  put_le(bytes, at + 4, header.machine, 2);
  put_le(bytes, at + 4 + 16, header.optional_size, 2);
  put_le(bytes, at + 4 + 18, header.characteristics, 2);
  put_le(bytes, at + 4 + 20, header.magic, 2);
  return bytes + tail;
}
