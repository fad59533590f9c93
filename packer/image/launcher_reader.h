// Reading a built launcher back: where its payload and entry index lie within the file's bytes and
// what its product data section says of its child, found through the PE headers and section table.
// A file that is no executable is a bare payload. What `skorva-pack list` and `extract` read first.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/product.h"

namespace packer {

struct PayloadDamaged : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A file that holds no payload at all: an executable that is not a product's launcher.
struct NoPayload : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ByteSpan {
  const unsigned char* data;
  size_t size;
};

// Where the payload lies within a file's bytes. A file that is a payload itself is its own span;
// in a built launcher it is the payload record of the product data section. Throws NoPayload for
// an executable without that section, PayloadDamaged for a damaged image or section.
ByteSpan find_payload(ByteSpan file);
// The entry index record of a built launcher, with the same checks; data is nullptr for a bare
// payload or a launcher without an index.
ByteSpan find_entry_index(ByteSpan file);
// The product data of a built launcher, with the same checks; false for a file that is no
// executable (a bare payload). The parameters point into the file's bytes.
bool read_launcher_data(ByteSpan file, ProductParameters& parameters);
// A built launcher's target directory templates as UTF-8, in the order the launcher tries them:
// the target template, then those to fall back on.
std::vector<std::string> launcher_templates(const ProductParameters& parameters);
// The owner line that a built launcher writes into the folder file of a target directory it makes
// (common/folder_marker.h); empty for a bare payload.
std::string launcher_owner_line(ByteSpan file);

}  // namespace packer
