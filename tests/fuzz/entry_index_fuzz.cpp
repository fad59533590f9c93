// The fuzz input is the product's entry index beside a fixed, intact payload. Whatever the index
// says, a start must succeed, and every file it writes must be one of the payload's, with the
// payload's contents: the index may spare work, never change what is written. The packer writes
// the index from the payload's own entries (and `list` refuses a launcher where they disagree); with
// that index a start must leave the whole tree, and a second start must write nothing.
//
// Input: one mode byte, then the index. Mode bit 0: the bytes are the whole index record, as
// given; otherwise they are what follows the index's checksum, which the harness puts in front
// (with the magic), so that the fuzzer reaches the entries. Bit 1: the tree was unpacked before;
// bit 2: then one of its files was changed (same length).
#include <zlib.h>
#include <zstd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fake/fake.h"
#include "support/test_product.h"
#include "unpack_harness.h"

namespace {

struct TreeFile {
  std::u16string name;
  std::string contents;
};

const std::vector<TreeFile>& tree() {
  static const std::vector<TreeFile> files = {
      {u"app.exe", "MZ program"},
      {u"lib\\core.dll", std::string(1024, 'c')},
      {u"empty.dat", ""},
      {u"docs\\read me.txt", "read me\r\n"},
  };
  return files;
}

std::string le(uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

uint32_t crc_of(const std::string& bytes) {
  return static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()),
                                     static_cast<uInt>(bytes.size())));
}

const std::string& payload() {
  static const std::string bytes = [] {
    std::string stream;
    for (const TreeFile& file : tree()) {
      for (char16_t unit : file.name) stream += le(unit, 2);
      uint32_t crc = crc_of(file.contents);
      stream += le(0, 2) + le(file.contents.size(), 8) + le(crc == 0 ? 1 : crc, 4) + file.contents;
    }
    stream += le(0, 2);
    std::string frame(ZSTD_compressBound(stream.size()), '\0');
    frame.resize(ZSTD_compress(frame.data(), frame.size(), stream.data(), stream.size(), 3));
    std::string before = "QEV" + frame + std::string(6, '\0');
    return before + le(before.size(), 8);
  }();
  return bytes;
}

std::string index_of_tree() {
  std::string entries;
  for (const TreeFile& file : tree()) {
    for (char16_t unit : file.name) entries += le(unit, 2);
    uint32_t crc = crc_of(file.contents);
    entries += le(0, 2) + le(file.contents.size(), 8) + le(crc == 0 ? 1 : crc, 4);
  }
  entries += le(0, 2);
  return "QEVI" + le(crc_of(entries), 4) + entries;
}

const TreeFile* payload_file(const std::u16string& path) {
  for (const TreeFile& file : tree()) {
    std::u16string expected = fuzz_target_directory + u"\\" + file.name;
    if (fake::find(expected) == fake::find(path)) return &file;
  }
  return nullptr;
}

// No file but the payload's is made, and every file written holds the payload's contents.
void require_only_payload_files_written(const FuzzEnd& end) {
  for (const auto& [key, file] : fake::machine().files) {
    if (file.directory) continue;
    const TreeFile* expected = payload_file(file.path);
    require(expected != nullptr, "a file that the payload does not hold was made", end);
    require(file.times_opened_for_writing == 0 || file.contents == expected->contents,
            "a file was written with contents that are not the payload's", end);
  }
}

void require_intact_tree(const FuzzEnd& end) {
  for (const TreeFile& file : tree()) {
    const fake::File* found = fake::find(fuzz_target_directory + u"\\" + file.name);
    require(found != nullptr && found->contents == file.contents,
            "a start with the packer's index left a file missing or wrong", end);
  }
}

void forget_writes() {
  for (auto& [key, file] : fake::machine().files) file.times_opened_for_writing = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FreshProcess process;
  use_payload(payload());
  uint8_t mode = data[0];
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((mode & 2) != 0) {
    start_unpacking(fuzz_target_directory);  // without an index
    if ((mode & 4) != 0) {
      fake::add_file(fuzz_target_directory + u"\\lib\\core.dll", std::string(1024, 'C'));
    }
  }
  // An exact-size copy, so that a read past the index's end is caught.
  std::vector<unsigned char> index;
  std::string record = (mode & 1) != 0 ? rest : "QEVI" + le(crc_of(rest), 4) + rest;
  index.assign(record.begin(), record.end());
  test_product().entry_index = index.data();
  test_product().entry_index_size = index.size();

  bool packers_index = record == index_of_tree();
  forget_writes();
  FuzzEnd first = start_unpacking(fuzz_target_directory);
  require(succeeded(first), "a start over an intact payload did not succeed", first);
  check_returned_start(first);
  require_only_payload_files_written(first);
  if (!packers_index) return 0;
  require_intact_tree(first);

  FuzzEnd second = start_unpacking(fuzz_target_directory);
  require(succeeded(second), "a second start did not succeed", second);
  check_returned_start(second);
  require(fake::calls_starting_with("replace_file").empty(),
          "a second start over an intact tree wrote a file", second);
  return 0;
}
