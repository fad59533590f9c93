// The one decoder of an entry record (payload/format.h): its name, size and checksum, everything
// before its contents. The launcher's payload reader, the entry index and the packer's lister all
// read their records through it, each from its own source of bytes, so that they agree on every
// record by construction. Portable: plain code, no allocation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/byte_cursor.h"
#include "payload/format.h"

// Where a record's bytes come from: `read` fills `destination` with the next `count` bytes and
// returns true, or returns false when the bytes end first.
struct EntrySource {
  void* context;
  bool (*read)(void* context, unsigned char* destination, size_t count);
};

// A source over a cursor; `cursor` must outlive it.
EntrySource cursor_entry_source(ByteCursor& cursor);

enum class EntryRecordStatus {
  entry,             // a whole record, its name by the entry name rule, its checksum not 0
  end_marker,        // the empty name that ends the stream; nothing was read after it
  ended_in_name,     // the bytes ended before the name's zero unit
  name_too_long,     // more than 1023 units and no zero unit yet; nothing more was read
  name_breaks_rule,  // a whole name that breaks the entry name rule (payload/entry_name.h)
  ended_in_fields,   // a whole name, by the rule, but the size or checksum is cut short
  checksum_zero,     // a stored checksum of 0, never written: 0 is what an unreadable file yields
};

// Whether `name` holds a whole name, zero-terminated, after `status`.
inline bool entry_name_was_read(EntryRecordStatus status) {
  return status == EntryRecordStatus::entry || status == EntryRecordStatus::name_breaks_rule ||
         status == EntryRecordStatus::ended_in_fields ||
         status == EntryRecordStatus::checksum_zero;
}

struct EntryRecord {
  char16_t* name;  // the caller's max_name_units + 1 units, zero-terminated; empty at the end
  uint32_t name_units;
  uint64_t size;
  uint32_t checksum;
};

// Reads the next record from `source` into `record`, checking it in the order of its bytes: the
// name unit by unit, the name against the entry name rule, then the size and the checksum.
EntryRecordStatus decode_entry_record(const EntrySource& source, EntryRecord& record);
