// The fuzz input is a whole file as `skorva-pack list` maps it: a launcher image (DOS and PE
// headers, section table, the payload's section with its length field) or a bare payload. Finding
// the payload must give a span that lies inside the file, or refuse; listing that span must list
// entries that keep the format's rules, or refuse. Nothing may be read outside the file: the input
// is copied into a buffer of exactly its size, so the address sanitizer sees any read past it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "packer/payload_lister.h"
#include "payload/entry_name.h"

namespace {

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "finding: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<unsigned char> file(data, data + size);
  const packer::ByteSpan whole = {file.data(), file.size()};
  packer::ByteSpan span;
  try {
    span = packer::find_payload(whole);
  } catch (const packer::PayloadDamaged&) {
    return 0;
  }
  const uintptr_t begin = reinterpret_cast<uintptr_t>(whole.data);
  const uintptr_t at = reinterpret_cast<uintptr_t>(span.data);
  bool inside = at >= begin && span.size <= whole.size && at - begin <= whole.size - span.size;
  if (span.size > 0 && !inside) finding("the payload's span reaches outside the file");
  try {
    for (const packer::ListedEntry& entry : packer::list_payload(span)) {
      if (!entry_name_is_valid(entry.name.c_str())) finding("a listed name breaks the name rule");
      if (entry.checksum == 0) finding("a listed entry has the checksum 0");
    }
  } catch (const packer::PayloadDamaged&) {
  }
  return 0;
}
