/*
 * Decodes a payload from front to back and checks it on the way. frame_of proves the outer layout
 * and finds the extent of the zstd frame, which EntryStream then decodes through one window
 * buffer. The record decoder and the contents loop of list_payload take turns drawing from that
 * one stream, so each must consume exactly its own bytes or the next record starts in the wrong
 * place. A receiver gets contents before their checksum is compared and can rely on an entry only
 * at end_entry. check_entry_index compares the finished list with an index and decodes nothing.
 */
#include "packer/payload/lister.h"

#include <zlib.h>
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader: what the frame declares
#include <zstd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "common/little_endian.h"
#include "packer/host/names.h"
#include "payload/entry_index.h"
#include "payload/entry_record.h"
#include "payload/format.h"

namespace packer {

namespace {

// The decoded entry stream of one frame, taken out a piece at a time.
class EntryStream {
 public:
  // Only points at the frame, whose bytes must outlive the stream.
  EntryStream(const unsigned char* frame, size_t size)
      : context_(ZSTD_createDCtx(), ZSTD_freeDCtx),
        input_{frame, size, 0},
        window_(ZSTD_DStreamOutSize()) {
    if (!context_) throw std::bad_alloc();
  }

  // Up to `wanted` decoded bytes, without copying; an empty result only at the end of the frame.
  std::pair<const unsigned char*, size_t> next(size_t wanted) {
    // Refilling overwrites the window from its start, so it waits until every byte is handed out,
    // and a returned piece is valid only until the next call.
    if (start_ == end_ && !refill()) return {nullptr, 0};
    // With 100 bytes left in the window and 300 wanted, this gives 100, and the caller has to ask
    // again for the other 200.
    size_t n = std::min(wanted, end_ - start_);
    const unsigned char* piece = window_.data() + start_;
    start_ += n;
    return {piece, n};
  }

  // False when the frame ends first.
  bool read(unsigned char* destination, size_t count) {
    while (count > 0) {
      auto [piece, n] = next(count);
      if (n == 0) return false;
      std::copy(piece, piece + n, destination);
      destination += n;
      count -= n;
    }
    return true;
  }

  // May decode ahead to find out; bytes that turn up stay in the window for the next call.
  bool at_end() { return start_ == end_ && !refill(); }

 private:
  bool refill() {
    // One call can take input and yield nothing, for example on a header, so this repeats until
    // there is output or the frame is done.
    while (!frame_done_) {
      ZSTD_outBuffer output = {window_.data(), window_.size(), 0};
      size_t before = input_.pos;
      size_t result = ZSTD_decompressStream(context_.get(), &output, &input_);
      if (ZSTD_isError(result)) {
        throw PayloadDamaged(std::string("the frame does not decode (") +
                             ZSTD_getErrorName(result) + ")");
      }
      // Zero means the frame is decoded and flushed whole. Output from that same call is still
      // handed out, and the next refill returns false.
      frame_done_ = result == 0;
      if (output.pos > 0) {
        start_ = 0;
        end_ = output.pos;
        return true;
      }
      // Only a round that neither took input nor gave output proves the frame cut short; after
      // input was taken, zstd gets another call.
      if (!frame_done_ && input_.pos == input_.size && before == input_.pos) {
        throw PayloadDamaged("the frame is cut short");
      }
    }
    return false;
  }

  std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> context_;
  ZSTD_inBuffer input_;
  std::vector<unsigned char> window_;
  // The bytes from start_ up to end_ are decoded but not yet handed out; equal values mean an
  // empty window.
  size_t start_ = 0;
  size_t end_ = 0;
  bool frame_done_ = false;
};

// The entry decoder's source: the decoded stream.
bool read_from_stream(void* stream, unsigned char* destination, size_t count) {
  return static_cast<EntryStream*>(stream)->read(destination, count);
}

// The frame's extent, after the outer layer around it has been checked.
ByteSpan frame_of(ByteSpan payload) {
  using namespace payload_format;
  if (payload.size < magic_size || !std::equal(magic, magic + magic_size, payload.data)) {
    throw PayloadDamaged("it does not start with the payload magic");
  }
  // The size test comes first, since the subtraction would wrap on a shorter payload. With an
  // 8-byte trailer, a payload of 108 bytes must store 100 there.
  if (payload.size < magic_size + trailer_size ||
      read_le(payload.data + payload.size - trailer_size, 8) != payload.size - trailer_size) {
    throw PayloadDamaged("its trailer does not count the bytes before it");
  }
  const unsigned char* frame = payload.data + magic_size;
  size_t room = payload.size - magic_size - trailer_size;
  // Finds the frame's end from its block headers without decoding, so whatever follows in the room
  // must be fill.
  size_t frame_size = ZSTD_findFrameCompressedSize(frame, room);
  if (ZSTD_isError(frame_size)) {
    throw PayloadDamaged(std::string("its frame is damaged (") + ZSTD_getErrorName(frame_size) +
                         ")");
  }
  if (!std::all_of(frame + frame_size, frame + room, [](unsigned char b) { return b == 0; })) {
    throw PayloadDamaged("the bytes between its frame and its trailer are not zero fill");
  }
  ZSTD_frameHeader header;
  // A result above 0 means the header needs more bytes, so anything but 0 is refused. Skippable
  // frames have a readable header too, hence the type test.
  if (ZSTD_getFrameHeader(&header, frame, frame_size) != 0 || header.frameType != ZSTD_frame) {
    throw PayloadDamaged("its frame header is damaged");
  }
  if (header.dictID != 0) throw PayloadDamaged("its frame needs a dictionary");
  if (header.windowSize > (uint64_t{1} << max_window_log)) {
    throw PayloadDamaged("its frame needs a window above 2^" + std::to_string(max_window_log));
  }
  return {frame, frame_size};
}

}  // namespace

std::vector<ListedEntry> list_payload(ByteSpan payload, EntryReceiver* receiver) {
  ByteSpan frame = frame_of(payload);
  EntryStream stream(frame.data, frame.size);
  EntrySource source{&stream, read_from_stream};
  std::vector<ListedEntry> entries;
  for (;;) {
    char16_t name[payload_format::max_name_units + 1];
    EntryRecord record;
    record.name = name;
    EntryRecordStatus status = decode_entry_record(source, record);
    if (status == EntryRecordStatus::end_marker) break;
    // Up to the length check below there is no whole name to quote, so these cases are settled
    // before the name is read.
    if (status == EntryRecordStatus::ended_in_name) {
      throw PayloadDamaged("the entry stream ends before its end marker");
    }
    if (status == EntryRecordStatus::name_too_long) {
      throw PayloadDamaged("an entry name is longer than " +
                           std::to_string(payload_format::max_name_units) + " UTF-16 units");
    }
    ListedEntry entry;
    entry.name.assign(name, record.name_units);
    // Every whole name is told as UTF-8 first, so that a name that is no UTF-16 at all is named
    // as such whatever else is wrong with its record.
    try {
      entry.name_utf8 = utf16_to_utf8(entry.name);
    } catch (const std::invalid_argument& e) {
      throw PayloadDamaged(std::string("an entry name ") + e.what());
    }
    // The launcher ends on such a name before it builds a path from it.
    if (status == EntryRecordStatus::name_breaks_rule) {
      throw PayloadDamaged("entry name '" + entry.name_utf8 +
                           "' is no plain Windows path below the target directory");
    }
    if (status == EntryRecordStatus::ended_in_fields) {
      throw PayloadDamaged("the entry stream ends before its end marker");
    }
    if (status == EntryRecordStatus::checksum_zero) {
      throw PayloadDamaged("entry '" + entry.name_utf8 + "' has the checksum 0, never stored");
    }
    entry.size = record.size;
    entry.checksum = record.checksum;
    if (receiver != nullptr) receiver->begin_entry(entry);
    uLong crc = crc32(0L, Z_NULL, 0);
    for (uint64_t left = entry.size; left > 0;) {
      // The minimum is taken in 64 bits before narrowing, so a huge entry size is not truncated,
      // and the cap of 1 MiB keeps each piece within zlib's 32-bit length.
      auto [piece, n] = stream.next(static_cast<size_t>(std::min<uint64_t>(left, 1 << 20)));
      if (n == 0) throw PayloadDamaged("entry '" + entry.name_utf8 + "' is cut short");
      crc = crc32(crc, piece, static_cast<uInt>(n));
      if (receiver != nullptr) receiver->contents(piece, n);
      left -= n;
    }
    // An empty entry skips the loop and leaves the crc at 0, a value that is never stored, so the
    // comparison goes through stored_checksum.
    if (entry.checksum != payload_format::stored_checksum(static_cast<uint32_t>(crc))) {
      throw PayloadDamaged("entry '" + entry.name_utf8 + "' does not match its checksum");
    }
    if (receiver != nullptr) receiver->end_entry();
    entries.push_back(std::move(entry));
  }
  // Asking for the end also drives zstd through the rest of the frame, including the frame
  // checksum where there is one.
  if (!stream.at_end()) throw PayloadDamaged("its entry stream runs on after the end marker");
  return entries;
}

void check_entry_index(ByteSpan index, const std::vector<ListedEntry>& entries) {
  if (!entry_index_is_valid(index.data, index.size)) {
    throw PayloadDamaged("its entry index is damaged");
  }
  uint64_t offset = first_index_entry;
  IndexEntry indexed;
  size_t position = 0;
  for (; next_index_entry(index.data, index.size, offset, indexed); ++position) {
    // Tested before the entry is looked up, which would otherwise read past the end of the list.
    if (position == entries.size()) {
      throw PayloadDamaged("its entry index lists more entries than its payload holds");
    }
    const ListedEntry& entry = entries[position];
    if (!index_name_equals(indexed, entry.name.c_str()) || indexed.size != entry.size ||
        indexed.checksum != entry.checksum) {
      throw PayloadDamaged("its entry index and its payload disagree about '" + entry.name_utf8 +
                           "'");
    }
  }
  // The loop also stops when the index runs out first, so a shorter index shows only here.
  if (position != entries.size()) {
    throw PayloadDamaged("its entry index lists fewer entries than its payload holds");
  }
}

}  // namespace packer
