// `skorva-pack list --json`: the checked entries of a payload as one JSON document, for programs
// that read the listing (the npm package's list()).
#pragma once

#include <string>
#include <vector>

#include "packer/payload/lister.h"

namespace packer {

// {"entries": [{"name": ..., "size": ..., "crc32": ...}, ...]} with one entry per line, in the
// payload's order. name is UTF-8 with backslash separators (escaped as JSON asks), size a
// number, crc32 the stored checksum as 8 lowercase hex digits, as the plain listing prints it.
std::string listing_as_json(const std::vector<ListedEntry>& entries);

}  // namespace packer
