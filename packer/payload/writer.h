// Writes attached payloads: the magic, one zstd frame holding the entry stream, the zero fill and
// the trailer, in one streaming pass. Contents pass through in pieces; nothing holds the whole
// payload.
#pragma once

#include <zstd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "packer/host/sinks.h"

namespace packer {

// The knee between payload size and packing time (bench/README.md, figures measured once); a
// release build may still pass --level 19.
inline constexpr int default_level = 9;
inline constexpr int zero_fill_size = 6;
// Compression threads; any number from 1 up gives the same bytes.
inline constexpr int default_worker_threads = 2;

// Bytes that one entry takes in the entry stream: its name and terminator, size, checksum and
// contents.
uint64_t entry_record_size(size_t name_units, uint64_t contents_size);
// The smallest window log that holds a stream of `stream_size` bytes, up to a 2 MiB window
// (writer.cpp says why).
int window_log_for(uint64_t stream_size);

class PayloadWriter {
 public:
  // `stream_size` is the exact size of the entry stream to come, end marker included: the frame
  // declares it and its window follows from it. Throws std::runtime_error when zstd refuses.
  PayloadWriter(ByteSink& sink, uint64_t stream_size, int level,
                int worker_threads = default_worker_threads);
  ~PayloadWriter();
  PayloadWriter(const PayloadWriter&) = delete;
  PayloadWriter& operator=(const PayloadWriter&) = delete;

  // Starts an entry; its `size` bytes of contents follow through write_contents. Throws
  // std::logic_error for a name the format cannot carry or while the last entry is incomplete.
  void begin_entry(std::u16string_view name, uint64_t size, uint32_t checksum);
  // Throws std::logic_error beyond the entry's size, and ContentsChanged when the finished
  // contents do not have the checksum given to begin_entry.
  void write_contents(const void* data, size_t size);
  // The end marker, the end of the frame, the zero fill and the trailer.
  void finish();
  // The entry index (payload/format.h) of the entries written: their names, sizes and checksums
  // as the entry stream carries them, in its order. Throws std::logic_error before finish().
  std::string entry_index() const;

  uint64_t bytes_written() const { return written_; }

 private:
  void put(const void* data, size_t size, ZSTD_EndDirective mode);
  void emit(const void* data, size_t size);

  ByteSink& sink_;
  ZSTD_CCtx* context_;
  unsigned char* out_buffer_;
  size_t out_capacity_;
  uint64_t written_ = 0;
  uint64_t stream_left_;
  uint64_t contents_left_ = 0;
  uint32_t expected_checksum_ = 0;
  unsigned long crc_ = 0;
  bool finished_ = false;
  std::string index_entries_;  // every entry's header, as the stream carries it
};

// The contents of an entry differ from what its size and checksum promised (a file that changed
// while it was packed).
struct ContentsChanged : std::exception {
  const char* what() const noexcept override { return "contents changed while being packed"; }
};

}  // namespace packer
