#include "packer/payload/extractor.h"

#include <zlib.h>

#include <memory>
#include <string>
#include <system_error>

#include "packer/host/host.h"
#include "packer/payload/directory_packer.h"
#include "packer/payload/lister.h"
#include "payload/format.h"

namespace fs = std::filesystem;

namespace packer {

namespace {

constexpr size_t read_chunk = 1 << 20;

std::string quoted(const fs::path& path) { return "'" + host::utf8(path) + "'"; }

// The entry's place below the directory: its backslash-separated parts as path parts. The name
// has passed the entry name rule, so no part is empty, "." or "..", and none holds a slash.
fs::path entry_path(const fs::path& directory, const std::string& name) {
  fs::path path = directory;
  for (size_t start = 0;;) {
    size_t end = name.find('\\', start);
    path /= host::from_utf8(name.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) return path;
    start = end + 1;
  }
}

// Whether a regular file of that size and checksum is already at `path`: the launcher's own test
// for a file it need not write.
bool already_in_place(const fs::path& path, const ListedEntry& entry) {
  std::error_code error;
  if (!fs::is_regular_file(path, error) || fs::file_size(path, error) != entry.size || error) {
    return false;
  }
  host::InputFile file(path);
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[read_chunk]);
  uLong crc = crc32(0L, Z_NULL, 0);
  uint64_t total = 0;
  for (size_t got; (got = file.read_some(buffer.get(), read_chunk)) > 0; total += got) {
    crc = crc32(crc, buffer.get(), static_cast<uInt>(got));
  }
  return total == entry.size &&
         payload_format::stored_checksum(static_cast<uint32_t>(crc)) == entry.checksum;
}

// Writes each entry that is not already in place beside its name, and renames it over the name
// once the lister has matched its bytes against the checksum.
class TreeWriter : public EntryReceiver {
 public:
  explicit TreeWriter(const fs::path& directory) : directory_(directory) {}
  ~TreeWriter() override { discard(); }

  void begin_entry(const ListedEntry& entry) override {
    ++summary_.files;
    path_ = entry_path(directory_, entry.name_utf8);
    std::error_code error;
    fs::create_directories(path_.parent_path(), error);
    if (error) {
      throw PackError("cannot make the folder " + quoted(path_.parent_path()) + ": " +
                      error.message());
    }
    writing_ = !already_in_place(path_, entry);
    if (writing_) create_temporary(path_, file_, temporary_);
  }

  void contents(const unsigned char* data, size_t size) override {
    if (writing_) file_.write(data, size);
  }

  void end_entry() override {
    if (!writing_) return;
    file_.close();
    std::error_code error;
    fs::rename(temporary_, path_, error);
    if (error) throw PackError("cannot create " + quoted(path_) + ": " + error.message());
    writing_ = false;
    ++summary_.written;
  }

  // Removes the file being written, if any: a failed run leaves no partial file.
  void discard() {
    if (!writing_) return;
    writing_ = false;
    file_.abandon();
    std::error_code ignored;
    fs::remove(temporary_, ignored);
  }

  ExtractSummary summary() const { return summary_; }

 private:
  fs::path directory_;
  fs::path path_;
  fs::path temporary_;
  host::NewFile file_;
  bool writing_ = false;
  ExtractSummary summary_ = {0, 0};
};

}  // namespace

ExtractSummary extract_payload_file(const fs::path& input, const fs::path& directory) {
  host::WholeFile file(input);
  const ByteSpan whole = {file.data(), file.size()};
  ByteSpan payload = {nullptr, 0};
  try {
    // The first pass checks everything, so that a damaged payload writes nothing at all.
    payload = find_payload(whole);
    std::vector<ListedEntry> entries = list_payload(payload);
    ByteSpan index = find_entry_index(whole);
    if (index.data != nullptr) check_entry_index(index, entries);
  } catch (const NoPayload& none) {
    throw PackError(quoted(input) + " holds no payload (" + none.what() + ")");
  } catch (const PayloadDamaged& damage) {
    throw PackError(quoted(input) + " is damaged: " + damage.what());
  }
  std::error_code error;
  fs::create_directories(directory, error);
  if (error) {
    throw PackError("cannot make the folder " + quoted(directory) + ": " + error.message());
  }
  TreeWriter writer(directory);
  try {
    list_payload(payload, &writer);
  } catch (const PayloadDamaged& damage) {
    throw PackError(quoted(input) + " is damaged: " + damage.what());
  }
  return writer.summary();
}

}  // namespace packer
