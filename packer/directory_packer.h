// Turns a directory tree into a payload file: every regular file below the root becomes one entry,
// the child first, then the others in the byte order of their names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace packer {

// A refusal or failure to report as one line; the caller leaves nothing behind.
struct PackError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct SourceFile {
  std::filesystem::path path;  // where the contents are read from
  std::string name;            // the entry name as UTF-8, with backslash separators
  std::u16string name16;       // the entry name as stored
  uint64_t size = 0;           // known after checksum_sources
  uint32_t checksum = 0;       // stored checksum (never 0), known after checksum_sources
  std::pair<uint64_t, uint64_t> identity;  // device and inode of the file read
};

// Walks `root` and checks every name; the child (a path relative to root, either separator) comes
// first and must be a Windows program. Reads no contents but the child's headers. Throws PackError
// naming the offending file. Every symbolic link met that leads outside the root is still
// followed, and named in one line on `notes`.
std::vector<SourceFile> collect_sources(const std::filesystem::path& root,
                                        const std::string& child, std::ostream& notes);
// Throws PackError, before anything is written, when `output` (links resolved) is one of the
// files to pack or lies below the root: the run would overwrite the user's own file, or the next
// run would pack this one's output.
void refuse_misplaced_output(const std::filesystem::path& root,
                             const std::vector<SourceFile>& sources,
                             const std::filesystem::path& output);
// Reads every file once for its size and checksum.
void checksum_sources(std::vector<SourceFile>& sources);
// A payload of these files at `output`, written under a temporary name next to it and renamed
// into place only when complete.
void write_payload(std::vector<SourceFile>& sources, const std::filesystem::path& output,
                   int level);
// The whole command: collect_sources, refuse_misplaced_output, then write_payload.
void write_payload_file(const std::filesystem::path& root, const std::string& child,
                        const std::filesystem::path& output, int level, std::ostream& notes);

}  // namespace packer
