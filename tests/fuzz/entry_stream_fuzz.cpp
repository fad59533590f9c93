// The fuzz input is an option byte and an entry stream, which the harness compresses into a frame
// inside the outer layer, so that the fuzzer works on names, sizes, checksums and contents rather
// than on zstd's block format. The outcome is checked against a plain reading of the same stream:
//   - the first problem in the stream decides how the start ends (an entry's record, from its name
//     to its checksum, is read whole before its path is built): an end marker lets it return, a
//     name of 1024 units or more passes the name's bound, a target path that does not fit aborts it
//     without a word; a stream that ends too early, a name that breaks the entry name rule, a
//     stored checksum of 0 and contents written against a checksum they do not have give the
//     decode failure;
//   - before that point, the only other end is the open failure for one of the entries met;
//   - after a start that returned, every file holds its last entry's contents (where that entry's
//     checksum is right), and when every checksum is right and no two entries name one file, a
//     second start writes nothing and makes no directory.
// Option bit 0 puts the target directory 3100 units deep, where long names overflow the path.
// Option bit 1 takes the next byte as a distance d and puts a filler entry first, so that the
// fuzzed entries begin d bytes before the end of the reader's first window: their fields then
// straddle the window's edge and are delivered across refills.
#include <zlib.h>
#include <zstd.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/ascii_case.h"
#include "payload/entry_name.h"
#include "payload/reader.h"
#include "payload/unpack.h"
#include "fake/fake.h"
#include "support/process_state.h"
#include "support/test_product.h"
#include "unpack_harness.h"

namespace {

struct Entry {
  std::u16string name;
  uint64_t size = 0;
  uint32_t checksum = 0;
  std::string contents;
};

enum class Stop { end_marker, long_name, path_too_long, ends_early, damaged };

struct Reading {
  std::vector<Entry> entries;       // read whole, in order
  std::vector<std::u16string> met;  // names whose file the launcher may have opened
  Stop stop = Stop::end_marker;
};

constexpr size_t name_capacity = 1024;
constexpr size_t path_capacity = 4096;

uint64_t little_endian(const std::string& bytes, size_t at, int width) {
  uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  }
  return value;
}

uint32_t stored_checksum(const std::string& contents);
std::u16string folded(std::u16string path);

// The first start begins on an empty target directory, so the files that it finds are those that
// its own earlier entries left: by folded name, the size and checksum of what is there.
Reading read_stream(const std::string& stream, const std::u16string& directory) {
  Reading reading;
  std::map<std::u16string, std::pair<uint64_t, uint32_t>> written;
  size_t at = 0;
  auto left = [&] { return stream.size() - at; };
  for (;;) {
    Entry entry;
    for (;;) {
      if (entry.name.size() == name_capacity) {
        reading.stop = Stop::long_name;
        return reading;
      }
      if (left() < 2) {
        reading.stop = Stop::ends_early;
        return reading;
      }
      auto unit = static_cast<char16_t>(little_endian(stream, at, 2));
      at += 2;
      if (unit == 0) break;
      entry.name += unit;
    }
    if (entry.name.empty()) return reading;  // the end marker
    if (!entry_name_is_valid(entry.name.c_str())) {
      reading.stop = Stop::damaged;
      return reading;
    }
    if (left() < 12) {
      reading.stop = Stop::ends_early;
      return reading;
    }
    entry.size = little_endian(stream, at, 8);
    entry.checksum = static_cast<uint32_t>(little_endian(stream, at + 8, 4));
    at += 12;
    if (entry.checksum == 0) {
      reading.stop = Stop::damaged;
      return reading;
    }
    // The record is read whole before its path is built.
    if (directory.size() + 1 + entry.name.size() >= path_capacity) {
      reading.stop = Stop::path_too_long;
      return reading;
    }
    // Its file is tested, and perhaps opened, before its contents are read.
    reading.met.push_back(entry.name);
    if (entry.size > left()) {
      reading.stop = Stop::ends_early;
      return reading;
    }
    entry.contents = stream.substr(at, entry.size);
    at += entry.size;
    auto there = written.find(folded(entry.name));
    bool skipped = there != written.end() &&
                   there->second == std::make_pair(entry.size, entry.checksum);
    if (!skipped) {
      written[folded(entry.name)] = {entry.size, stored_checksum(entry.contents)};
      if (stored_checksum(entry.contents) != entry.checksum) {
        reading.stop = Stop::damaged;
        return reading;
      }
    }
    reading.entries.push_back(entry);
  }
}

std::string le(uint64_t value, int width) {
  std::string bytes;
  for (int i = 0; i < width; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

std::string le_name(const std::u16string& name) {
  std::string bytes;
  for (char16_t unit : name) bytes += le(unit, 2);
  return bytes + le(0, 2);
}

uint32_t stored_checksum(const std::string& contents) {
  auto crc = static_cast<uint32_t>(crc32(0L, reinterpret_cast<const Bytef*>(contents.data()),
                                         static_cast<uInt>(contents.size())));
  return crc == 0 ? 1 : crc;
}

// The fake folds ASCII letter case in paths, like the file system.
std::u16string folded(std::u16string path) {
  for (auto& unit : path) unit = ascii_upper(unit);
  return path;
}

std::vector<uint8_t> payload_around(const std::string& stream) {
  static ZSTD_CCtx* context = ZSTD_createCCtx();
  std::string frame(ZSTD_compressBound(stream.size()), '\0');
  size_t frame_size =
      ZSTD_compressCCtx(context, frame.data(), frame.size(), stream.data(), stream.size(), 1);
  if (ZSTD_isError(frame_size)) __builtin_trap();
  frame.resize(frame_size);
  std::string bytes = "QEV" + frame + std::string(6, '\0');
  bytes += le(bytes.size(), 8);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());  // exactly its size, for the sanitizer
}

void check_end(const FuzzEnd& end, const Reading& reading, const std::u16string& directory) {
  for (const auto& name : reading.met) {
    if (is_open_failure(end, directory + u"\\" + name)) return;
  }
  switch (reading.stop) {
    case Stop::end_marker:
      require(succeeded(end), "a well-formed stream did not unpack", end);
      return;
    case Stop::long_name:
      require(is_failure(end, FailureKind::bound_passed),
              "an overflowing name did not pass the name's bound", end);
      return;
    case Stop::path_too_long:
      require(is_silent_abort(end), "an overflowing path did not abort", end);
      return;
    case Stop::ends_early:
      require(is_failure(end, FailureKind::decode_failed),
              "a stream that ends early did not give the decode failure", end);
      return;
    case Stop::damaged:
      require(is_failure(end, FailureKind::decode_failed),
              "a bad name, a stored 0 or contents against their checksum did not give the decode "
              "failure",
              end);
      return;
  }
}

// After a start that returned: each file holds what its last entry carries, and the child is the
// first entry's file.
void check_tree(const FuzzEnd& end, const Reading& reading, const std::u16string& directory) {
  std::map<std::u16string, const Entry*> last;
  for (const Entry& entry : reading.entries) last[folded(entry.name)] = &entry;
  for (const auto& [key, entry] : last) {
    if (entry->checksum != stored_checksum(entry->contents)) continue;
    const fake::File* file = fake::find(directory + u"\\" + entry->name);
    require(file != nullptr && !file->directory && file->contents == entry->contents,
            "a file does not hold its entry's contents after a start that succeeded", end);
  }
  std::u16string child =
      reading.entries.empty() ? u"" : directory + u"\\" + reading.entries.front().name;
  require(std::u16string(test_run().context.child_path.text) == child,
          "the child is not the first entry's file", end);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool deep_directory = (data[0] & 1) != 0;
  const bool at_window_edge = (data[0] & 2) != 0;
  size_t skip = 1;
  std::string stream;
  if (at_window_edge) {
    if (size < 2) return 0;
    const size_t distance = data[1];
    const std::u16string name = u"filler.bin";
    const size_t head = 2 * (name.size() + 1) + 8 + 4;
    const std::string contents(payload_window_size - distance - head, 'f');
    stream = le_name(name) + le(contents.size(), 8) + le(stored_checksum(contents), 4) + contents;
    skip = 2;
  }
  stream.append(reinterpret_cast<const char*>(data) + skip, size - skip);
  std::u16string directory =
      deep_directory ? u"C:\\" + std::u16string(3100, u'd') : fuzz_target_directory;

  FreshProcess process;
  std::vector<uint8_t> payload = payload_around(stream);
  test_product().payload = payload.data();
  test_product().payload_size = payload.size();
  Reading reading = read_stream(stream, directory);

  FuzzEnd first = start_unpacking(directory);
  check_handles(first);
  check_end(first, reading, directory);
  if (!succeeded(first)) return 0;
  check_returned_start(first);
  check_tree(first, reading, directory);

  bool all_right = true;
  std::map<std::u16string, int> files;
  for (const Entry& entry : reading.entries) {
    all_right = all_right && entry.checksum == stored_checksum(entry.contents);
    ++files[folded(entry.name)];
  }
  bool one_entry_per_file = files.size() == reading.entries.size();
  if (all_right && one_entry_per_file) {
    require(fake::calls_starting_with("replace_file").size() == reading.entries.size(),
            "a first start did not write every file exactly once", first);
  }

  FuzzEnd second = start_unpacking(directory);
  require(succeeded(second), "a second start over the tree that the first left did not succeed",
          second);
  check_returned_start(second);
  check_tree(second, reading, directory);
  if (all_right && one_entry_per_file) {
    require(fake::calls_starting_with("replace_file").empty() &&
                fake::calls_starting_with("create_directory").empty(),
            "a second start over an intact tree wrote a file or made a directory", second);
  }
  return 0;
}
