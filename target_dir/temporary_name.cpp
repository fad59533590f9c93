/*
 * Copies the path, hashes the last component within the copy, then puts the prefix and the hash in
 * its place.
 */
#include "target_dir/temporary_name.h"

void temporary_path_beside(const char16_t* path, TemporaryPathBuffer& temporary) {
  wide_copy(temporary, path);
  size_t name_start = wide_length(temporary.text);
  while (name_start > 0 && temporary.text[name_start - 1] != u'\\') --name_start;

  uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a over the component's units
  for (const char16_t* unit = temporary.text + name_start; *unit != 0; ++unit) {
    hash = (hash ^ *unit) * 0x100000001b3ULL;
  }
  // Cut only after the hash loop, which reads the name from this same buffer.
  temporary.text[name_start] = 0;
  wide_append(temporary, temporary_name_prefix);
  // Highest digit first with leading zeros kept, so the length never varies.
  for (int shift = 60; shift >= 0; shift -= 4) {
    wide_append_char(temporary, u"0123456789abcdef"[(hash >> shift) & 0xF]);
  }
}
