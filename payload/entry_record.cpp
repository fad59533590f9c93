#include "payload/entry_record.h"

#include <cstring>

#include "common/little_endian.h"
#include "payload/entry_name.h"

namespace {

bool read_from_cursor(void* context, unsigned char* destination, size_t count) {
  const unsigned char* bytes = nullptr;
  if (!cursor_take(*static_cast<ByteCursor*>(context), count, bytes)) return false;
  std::memcpy(destination, bytes, count);
  return true;
}

}  // namespace

EntrySource cursor_entry_source(ByteCursor& cursor) {
  return EntrySource{&cursor, read_from_cursor};
}

EntryRecordStatus decode_entry_record(const EntrySource& source, EntryRecord& record) {
  uint32_t units = 0;
  for (;;) {
    unsigned char bytes[2];
    if (!source.read(source.context, bytes, sizeof bytes)) {
      return EntryRecordStatus::ended_in_name;
    }
    char16_t unit = static_cast<char16_t>(read_le(bytes, 2));
    if (unit == 0) break;
    // 1023 units and the zero unit fill the name; a longer one is refused before it would overflow.
    if (units == payload_format::max_name_units) return EntryRecordStatus::name_too_long;
    record.name[units++] = unit;
  }
  record.name[units] = 0;
  record.name_units = units;
  if (units == 0) return EntryRecordStatus::end_marker;
  // A name that could lead outside the target directory, into a device or a stream, or to a file
  // that Windows would store under another name is damage, found before any path is built from it.
  if (!entry_name_is_valid(record.name)) return EntryRecordStatus::name_breaks_rule;
  unsigned char fields[12];
  if (!source.read(source.context, fields, sizeof fields)) {
    return EntryRecordStatus::ended_in_fields;
  }
  record.size = read_le(fields, 8);
  record.checksum = static_cast<uint32_t>(read_le(fields + 8, 4));
  if (record.checksum == 0) return EntryRecordStatus::checksum_zero;
  return EntryRecordStatus::entry;
}
