// The attached payload's layout, shared by its only producer (skorva-pack) and the launcher.
//
// Outer layer: "QEV", one zstd frame, zero fill, then an unsigned 64-bit little-endian trailer that
// counts the bytes before it. Inside the frame, entries follow one another with no alignment:
//   name      n UTF-16LE units (1 <= n <= 1023) and a zero unit
//   size      unsigned 64-bit little-endian byte count of contents
//   checksum  unsigned 32-bit little-endian CRC-32 of contents, 1 where the CRC is 0
//   contents  size bytes
// and the stream ends with an empty name (two zero bytes).
//
// The entry index, stored beside the payload (never inside it) by the same packer run, lists the
// entry stream's entries without their contents, so that a later start can test the tree without
// decoding anything:
//   magic      4 bytes "QEVI"
//   checksum   unsigned 32-bit little-endian CRC-32 of every byte after this field, as computed
//   entries    name, size and checksum of every entry, laid out and ordered as in the entry stream
//   end marker an empty name (two zero bytes): the index's last two bytes
#pragma once

#include <cstddef>
#include <cstdint>

namespace payload_format {
inline constexpr unsigned char magic[3] = {'Q', 'E', 'V'};
inline constexpr size_t magic_size = 3;
inline constexpr size_t max_name_units = 1023;
inline constexpr int max_window_log = 27;  // what a decompressor with default parameters accepts
inline constexpr size_t trailer_size = 8;

inline constexpr unsigned char index_magic[4] = {'Q', 'E', 'V', 'I'};
inline constexpr size_t index_header_size = 8;  // magic and checksum

// 0 means "no readable file" to the launcher, so a CRC of 0 is stored as 1.
inline constexpr uint32_t stored_checksum(uint32_t crc) { return crc == 0 ? 1 : crc; }
}  // namespace payload_format
