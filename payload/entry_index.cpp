#include "payload/entry_index.h"

#include <libdeflate.h>

#include "common/little_endian.h"
#include "payload/entry_name.h"
#include "payload/format.h"

static_assert(first_index_entry == payload_format::index_header_size, "entries follow the header");

namespace {

char16_t unit_at(const unsigned char* name, uint32_t i) {
  return static_cast<char16_t>(name[2 * i] | (name[2 * i + 1] << 8));
}

// The entry at `offset` within `size` bytes: false when it runs past them or breaks the format.
// An end marker reads as an entry of no units.
bool parse_entry(const unsigned char* index, uint64_t size, uint64_t& offset, IndexEntry& entry) {
  uint64_t units = 0;
  for (;; ++units) {
    if (size - offset < 2 * (units + 1)) return false;
    if (unit_at(index + offset, static_cast<uint32_t>(units)) == 0) break;
    if (units == payload_format::max_name_units) return false;
  }
  entry.name = index + offset;
  entry.name_units = static_cast<uint32_t>(units);
  uint64_t at = offset + 2 * (units + 1);
  if (units == 0) {
    offset = at;
    return true;
  }
  if (size - at < 12) return false;
  entry.size = read_le(index + at, 8);
  entry.checksum = static_cast<uint32_t>(read_le(index + at + 8, 4));
  if (entry.checksum == 0) return false;  // never stored: 0 is what an unreadable file yields
  offset = at + 12;
  return true;
}

}  // namespace

bool entry_index_is_valid(const unsigned char* index, uint64_t size) {
  if (index == nullptr || size < payload_format::index_header_size + 2) return false;
  for (size_t i = 0; i < sizeof payload_format::index_magic; ++i) {
    if (index[i] != payload_format::index_magic[i]) return false;
  }
  uint32_t stored = static_cast<uint32_t>(read_le(index + 4, 4));
  // The index lies in memory whole, so its size fits a size_t.
  uint32_t crc = libdeflate_crc32(0, index + payload_format::index_header_size,
                                  static_cast<size_t>(size - payload_format::index_header_size));
  if (crc != stored) return false;
  for (uint64_t offset = first_index_entry;;) {
    IndexEntry entry;
    if (!parse_entry(index, size, offset, entry)) return false;
    if (entry.name_units == 0) return offset == size;  // the end marker ends the bytes too
    // A name the stream could not carry either: no path is ever built from it.
    char16_t name[payload_format::max_name_units + 1];
    copy_index_name(entry, name);
    if (!entry_name_is_valid(name)) return false;
  }
}

bool next_index_entry(const unsigned char* index, uint64_t size, uint64_t& offset,
                      IndexEntry& entry) {
  uint64_t at = offset;
  if (!parse_entry(index, size, at, entry) || entry.name_units == 0) return false;
  offset = at;
  return true;
}

bool index_name_equals(const IndexEntry& entry, const char16_t* name) {
  for (uint32_t i = 0; i < entry.name_units; ++i) {
    if (name[i] == 0 || name[i] != unit_at(entry.name, i)) return false;
  }
  return name[entry.name_units] == 0;
}

void copy_index_name(const IndexEntry& entry, char16_t* out) {
  for (uint32_t i = 0; i < entry.name_units; ++i) out[i] = unit_at(entry.name, i);
  out[entry.name_units] = 0;
}
