#include "common/system_path.h"

#include "platform/output.h"

namespace {

bool is_separator(char16_t unit) { return unit == u'\\' || unit == u'/'; }

bool is_letter(char16_t unit) {
  return (unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z');
}

bool starts_with(const char16_t* text, const char16_t* prefix) {
  for (; *prefix != 0; ++text, ++prefix) {
    if (*text != *prefix) return false;
  }
  return true;
}

// Stores one unit at `length` under the bound rule of wide_buffer.h, keeping the text terminated;
// the length is carried by the caller, so that a long path costs one pass, not one per unit.
void put(SystemPathBuffer& out, size_t& length, char16_t unit) {
  if (length + 1 >= out.capacity) platform::abort_process();
  out.text[length++] = unit;
  out.text[length] = 0;
}

// Appends the parts of `rest` to `out`, whose first `root` units (the prefix and the drive or the
// share, ending in a backslash) are never taken away.
void append_resolved_parts(SystemPathBuffer& out, size_t root, const char16_t* rest) {
  size_t length = wide_length(out.text);
  while (*rest != 0) {
    while (is_separator(*rest)) ++rest;
    const char16_t* part = rest;
    while (*rest != 0 && !is_separator(*rest)) ++rest;
    size_t part_length = static_cast<size_t>(rest - part);
    if (part_length == 0 || (part_length == 1 && part[0] == u'.')) continue;
    if (part_length == 2 && part[0] == u'.' && part[1] == u'.') {
      // Back to the backslash that ends the part before, keeping it.
      if (length > root) --length;
      while (length > root && out.text[length - 1] != u'\\') --length;
      out.text[length] = 0;
      continue;
    }
    if (length > 0 && out.text[length - 1] != u'\\') put(out, length, u'\\');
    for (size_t i = 0; i < part_length; ++i) put(out, length, part[i]);
  }
  // A trailing backslash is kept only where it ends the root ("\\?\C:\").
  if (length > root && out.text[length - 1] == u'\\') out.text[length - 1] = 0;
}

}  // namespace

const char16_t* system_path(const char16_t* path, SystemPathBuffer& out) {
  if (wide_length(path) < longest_plain_path + 1) return path;
  if (starts_with(path, u"\\\\?\\") || starts_with(path, u"\\\\.\\")) return path;
  if (is_letter(path[0]) && path[1] == u':' && is_separator(path[2])) {
    wide_copy(out, u"\\\\?\\");
    wide_append_char(out, path[0]);
    wide_append(out, u":\\");
    append_resolved_parts(out, wide_length(out.text), path + 3);
    return out.text;
  }
  if (is_separator(path[0]) && is_separator(path[1]) && !is_separator(path[2]) && path[2] != 0) {
    // \\server\share: both names are the root.
    const char16_t* server = path + 2;
    const char16_t* end = server;
    while (*end != 0 && !is_separator(*end)) ++end;
    if (*end == 0) return path;
    const char16_t* share = end + 1;
    while (is_separator(*share)) ++share;
    const char16_t* share_end = share;
    while (*share_end != 0 && !is_separator(*share_end)) ++share_end;
    if (share_end == share) return path;
    wide_copy(out, u"\\\\?\\UNC\\");
    for (const char16_t* unit = server; unit != end; ++unit) wide_append_char(out, *unit);
    wide_append_char(out, u'\\');
    for (const char16_t* unit = share; unit != share_end; ++unit) wide_append_char(out, *unit);
    wide_append_char(out, u'\\');
    append_resolved_parts(out, wide_length(out.text), share_end);
    return out.text;
  }
  return path;
}
