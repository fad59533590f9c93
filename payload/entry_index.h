// Reading the entry index (payload/format.h): the launcher walks it to test the tree without
// decoding the payload, and `skorva-pack list` compares it with the entry stream. Portable: plain
// code over the index's bytes, no allocation.
#pragma once

#include <cstdint>

struct IndexEntry {
  const unsigned char* name;  // name_units UTF-16LE units, unaligned, without the zero unit
  uint32_t name_units;
  uint64_t size;
  uint32_t checksum;
};

// True when the `size` bytes at `index` are an entry index whole: the magic, a checksum that
// matches the bytes after it, entries whose names follow the entry name rule (payload/entry_name.h)
// and whose stored checksums are not 0, and the end marker as the last two bytes.
bool entry_index_is_valid(const unsigned char* index, uint64_t size);

// Where the first entry of an index starts.
inline constexpr uint64_t first_index_entry = 8;
// Reads the entry at `offset` of a valid index of `size` bytes into `entry` and moves `offset` past
// it. False, with `offset` left as it was, at the end marker.
bool next_index_entry(const unsigned char* index, uint64_t size, uint64_t& offset,
                      IndexEntry& entry);

// Whether `entry`'s name is the zero-terminated `name`, unit for unit.
bool index_name_equals(const IndexEntry& entry, const char16_t* name);
// Copies `entry`'s name and a zero unit into `out`, which holds at least name_units + 1 units.
void copy_index_name(const IndexEntry& entry, char16_t* out);
