// Writes a payload's files into a directory as the launcher writes them into its target
// directory: the same names and bytes, a file already there with the right size and checksum left
// untouched. An administrator prepares a machine with it (an image, a read-only share) so that the
// launcher finds everything in place and writes nothing.
#pragma once

#include <cstddef>
#include <filesystem>

namespace packer {

struct ExtractSummary {
  size_t files;    // entries of the payload
  size_t written;  // of them, those that were missing or differed
};

// `input` is a built launcher or a bare payload. The whole payload (and the launcher's entry index)
// is checked first, so a damaged one writes nothing; each file is then written beside its name and
// renamed over it only once its bytes have matched their checksum. Throws PackError with one line.
ExtractSummary extract_payload_file(const std::filesystem::path& input,
                                    const std::filesystem::path& directory);

}  // namespace packer
