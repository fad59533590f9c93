#include "support/altered_launcher.h"

#include "support/launchers.h"

namespace {

// The standard CRC-32, bit by bit: slow, but made apart from the code under test.
uint32_t crc32_of(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

}  // namespace

std::string le(uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

std::string entry_record(const std::wstring& name, const std::string& contents) {
  std::string out;
  for (wchar_t unit : name) out += le(static_cast<uint16_t>(unit), 2);
  uint32_t crc = crc32_of(contents);
  return out + le(0, 2) + le(contents.size(), 8) + le(crc == 0 ? 1 : crc, 4) + contents;
}

// A zstd frame of raw (stored) blocks: single segment, its content size in 4 bytes, no checksum.
std::string payload_of(const std::string& stream) {
  std::string frame = std::string("\x28\xB5\x2F\xFD", 4) + '\xA0' + le(stream.size(), 4);
  frame += le(stream.size() << 3 | 1, 3);  // the last block, raw, its size
  frame += stream;
  std::string payload = "QEV" + frame + std::string(6, '\0');
  return payload + le(payload.size(), 8);
}

uint64_t image_field(const std::string& image, size_t at, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) {
    value = value << 8 | static_cast<unsigned char>(image.at(at + i));
  }
  return value;
}

size_t product_record_offset(const std::string& image, uint32_t tag, size_t& section_header) {
  size_t pe = image_field(image, 0x3C, 4);
  size_t sections = image_field(image, pe + 6, 2);
  size_t table = pe + 24 + image_field(image, pe + 20, 2);
  for (size_t i = 0; i < sections; ++i) {
    size_t header = table + 40 * i;
    if (image.compare(header, 8, std::string(".skorva\0", 8)) != 0) continue;
    section_header = header;
    for (size_t at = image_field(image, header + 20, 4) + 8;;) {  // after the magic
      uint64_t found = image_field(image, at, 4);
      if (found == tag) return at;
      if (found == 0) return std::string::npos;
      at += 16 + (image_field(image, at + 8, 8) + 7) / 8 * 8;
    }
  }
  return std::string::npos;
}

// The records before the payload record are kept; the payload record and the end record are
// rewritten, and the section's VirtualSize follows.
std::wstring launcher_with_payload(const std::string& payload, const std::wstring& source) {
  std::string image = read_file(built_program(source));
  size_t header = 0;
  size_t at = product_record_offset(image, 9, header);
  if (at == std::string::npos) return L"";
  size_t virtual_size = image_field(image, header + 8, 4);
  size_t raw_size = image_field(image, header + 16, 4);
  size_t raw_offset = image_field(image, header + 20, 4);
  std::string records = le(9, 8) + le(payload.size(), 8) + payload;
  records += std::string((8 - records.size() % 8) % 8, '\0') + le(0, 16);
  size_t size = at - raw_offset + records.size();
  if (size > raw_size || size > virtual_size) return L"";
  image.replace(at, records.size(), records);
  image.replace(header + 8, 4, le(size, 4));
  std::wstring path = built_program(source.substr(0, source.size() - 4) + L"_altered.exe");
  write_file(path, image);
  return path;
}
