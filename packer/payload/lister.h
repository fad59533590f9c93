// Reads a payload back entry by entry, checking it against every rule of the format on the way:
// what `skorva-pack list` prints and what tests compare with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "packer/image/launcher_reader.h"

namespace packer {

struct ListedEntry {
  std::u16string name;    // as stored, backslash separators
  std::string name_utf8;  // the same name as UTF-8
  uint64_t size;
  uint32_t checksum;  // as stored; the contents were checked against it
};

// Takes the entries' contents as list_payload decodes them, in payload order.
class EntryReceiver {
 public:
  virtual ~EntryReceiver() = default;
  // An entry whose name has passed the rule; its contents follow.
  virtual void begin_entry(const ListedEntry& entry) = 0;
  virtual void contents(const unsigned char* data, size_t size) = 0;
  // Every byte has arrived and matched the stored checksum.
  virtual void end_entry() = 0;
};

// Decodes the whole payload, handing each entry's contents to `receiver` when one is given.
// Throws PayloadDamaged with a short reason when any part of it breaks the format: magic,
// trailer, zero fill, a frame the launcher cannot decode, an entry stream that ends early or runs
// on after its end marker, an over-long name or one that breaks the entry name rule
// (payload/entry_name.h), a stored checksum of 0 or one that does not match the contents.
std::vector<ListedEntry> list_payload(ByteSpan payload, EntryReceiver* receiver = nullptr);
// Checks a launcher's entry index against the entries of its payload. Throws PayloadDamaged when
// the index breaks its format or its own checksum, or when it disagrees with them: another number
// of entries, or another name, size or checksum at any position.
void check_entry_index(ByteSpan index, const std::vector<ListedEntry>& entries);

}  // namespace packer
