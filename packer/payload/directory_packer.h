// Turns a directory tree into a payload file: every regular file below the root becomes one entry,
// the child first, then the others in the byte order of their names.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "packer/host/pack_error.h"

namespace packer {

class BuildProgress;
class ByteSink;
class PatchableSink;
namespace host {
class NewFile;
}

struct SourceFile {
  std::filesystem::path path;  // where the contents are read from
  std::string name;            // the entry name as UTF-8, with backslash separators
  std::u16string name16;       // the entry name as stored
  uint64_t size = 0;           // known after checksum_sources
  uint32_t checksum = 0;       // stored checksum (never 0), known after checksum_sources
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
// Reads every file once for its size and checksum; `progress`, when given, counts what is read.
void checksum_sources(std::vector<SourceFile>& sources, BuildProgress* progress = nullptr);
struct PayloadSummary {
  size_t files;
  uint64_t bytes;            // the payload's size
  std::string entry_index;   // the entry index of the same entries (payload/format.h)
};

// collect_sources, refuse_misplaced_output, then checksum_sources: every file of `root`, the
// child first, with its size and checksum.
std::vector<SourceFile> prepare_sources(const std::filesystem::path& root, const std::string& child,
                                        const std::filesystem::path& output, std::ostream& notes);
// Those files as one payload into `sink`; `progress`, when given, counts what is read and what
// comes out.
PayloadSummary write_payload(const std::vector<SourceFile>& sources, ByteSink& sink, int level,
                             int worker_threads, BuildProgress* progress = nullptr);

// A new file beside `output`, named after it and the process, created exclusively so that no
// other file is ever overwritten; its name is left in `temporary`.
void create_temporary(const std::filesystem::path& output, host::NewFile& file,
                      std::filesystem::path& temporary);

// Runs `produce` into a new file beside `output` and renames it into place once complete; on any
// failure the partial file is removed. An output that names a folder is refused first.
void write_output_file(const std::filesystem::path& output,
                       const std::function<void(PatchableSink&)>& produce);

// The whole command: prepare_sources, then write_payload into write_output_file.
void write_payload_file(const std::filesystem::path& root, const std::string& child,
                        const std::filesystem::path& output, int level, std::ostream& notes);

}  // namespace packer
