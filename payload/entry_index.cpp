#include "payload/entry_index.h"

#include <libdeflate.h>

#include "common/byte_cursor.h"
#include "common/little_endian.h"
#include "payload/entry_record.h"
#include "payload/format.h"

static_assert(first_index_entry == payload_format::index_header_size, "entries follow the header");

namespace {

char16_t unit_at(const unsigned char* name, uint32_t i) {
  return static_cast<char16_t>(read_le(name + 2 * i, 2));
}

// The record at `offset` within `size` bytes, through the one entry decoder: its name by the entry
// name rule, its checksum not 0, none of it past the end. `offset` moves past it either way.
EntryRecordStatus parse_entry(const unsigned char* index, uint64_t size, uint64_t& offset,
                              IndexEntry& entry) {
  ByteCursor cursor = cursor_over(index, size, offset);
  char16_t name[payload_format::max_name_units + 1];
  EntryRecord record;
  record.name = name;
  EntryRecordStatus status = decode_entry_record(cursor_entry_source(cursor), record);
  entry.name = index + offset;
  entry.name_units = record.name_units;
  entry.size = record.size;
  entry.checksum = record.checksum;
  offset = cursor.offset;
  return status;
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
    EntryRecordStatus status = parse_entry(index, size, offset, entry);
    if (status == EntryRecordStatus::end_marker) return offset == size;  // it ends the bytes too
    if (status != EntryRecordStatus::entry) return false;
  }
}

// The index was checked whole (entry_index_is_valid), so its records are read here without the
// decoder's checks: a walk of a large index, done several times per start, costs a scan for each
// name's zero unit and two fields. The bounds are still kept, whatever the bytes.
bool next_index_entry(const unsigned char* index, uint64_t size, uint64_t& offset,
                      IndexEntry& entry) {
  constexpr uint64_t fields_size = 12;  // size and checksum
  if (offset > size) return false;
  uint64_t at = offset;
  while (size - at >= 2 && (index[at] | index[at + 1]) != 0) at += 2;
  if (at == offset || size - at < 2 + fields_size) return false;
  entry.name = index + offset;
  entry.name_units = static_cast<uint32_t>((at - offset) / 2);
  entry.size = read_le(index + at + 2, 8);
  entry.checksum = static_cast<uint32_t>(read_le(index + at + 10, 4));
  offset = at + 2 + fields_size;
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
