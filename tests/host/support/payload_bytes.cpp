/*
 * Builds payloads and indexes byte by byte, sound or deliberately odd, and reads payloads back
 * through the launcher's reader. On the building side, records are joined into a stream, the
 * stream is compressed into a frame, and the frame is wrapped with magic and trailer; each layer
 * can be called alone to vary just that part. On the reading side, one shared reader is opened,
 * drained entry by entry and closed, so only one payload can be read at a time.
 */
#include "support/payload_bytes.h"

#include <zdict.h>
#include <zlib.h>
#include <zstd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "packer/payload/writer.h"
#include "payload/reader.h"
#include "support/failure_text.h"
#include "support/test_product.h"

namespace payload_test {

// Lowest byte first: le(0x0102, 2) gives the bytes 02 01.
std::string le(uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

uint32_t crc_of(const std::string& bytes) {
  return static_cast<uint32_t>(
      crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

uint32_t stored_crc_of(const std::string& bytes) {
  uint32_t crc = crc_of(bytes);
  return crc == 0 ? 1 : crc;
}

std::string name_bytes(const std::u16string& name) {
  std::string out;
  for (char16_t unit : name) out += le(unit, 2);
  return out + le(0, 2);
}

// Size and checksum are taken as given and not compared with the contents, so a record that
// contradicts itself can be built. The overload for an Entry fills in the true values.
std::string record(const std::u16string& name, uint64_t size, uint32_t checksum,
                   const std::string& contents) {
  return name_bytes(name) + le(size, 8) + le(checksum, 4) + contents;
}

std::string record(const Entry& entry) {
  return record(entry.name, entry.contents.size(), stored_crc_of(entry.contents), entry.contents);
}

std::string stream_of(const std::vector<Entry>& entries) {
  std::string stream;
  for (const Entry& entry : entries) stream += record(entry);
  return stream + le(0, 2);
}

// The checksum covers the entries and the end marker, but not the magic or itself. It is the plain
// CRC: the rule that stores 0 as 1 applies to the checksums of entries, not to this one.
std::string index_around(const std::string& entry_bytes) {
  std::string covered = entry_bytes + le(0, 2);
  return "QEVI" + le(crc_of(covered), 4) + covered;
}

std::string index_of(const std::vector<Entry>& entries) {
  std::string bytes;
  for (const Entry& entry : entries) {
    bytes += index_record(entry.name, entry.contents.size(), stored_crc_of(entry.contents));
  }
  return index_around(bytes);
}

std::string frame_of(const std::string& stream, int window_log, bool checksum) {
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, window_log);
  ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, checksum ? 1 : 0);
  std::string frame;
  std::string buffer(ZSTD_CStreamOutSize(), '\0');
  // Input given with "continue" first, so zstd does not learn the size and declares a window.
  ZSTD_inBuffer input = {stream.data(), stream.size(), 0};
  for (ZSTD_EndDirective mode : {ZSTD_e_continue, ZSTD_e_end}) {
    for (;;) {
      ZSTD_outBuffer output = {buffer.data(), buffer.size(), 0};
      size_t left = ZSTD_compressStream2(context, &output, &input, mode);
      if (ZSTD_isError(left)) throw std::runtime_error(ZSTD_getErrorName(left));
      frame.append(buffer.data(), output.pos);
      // With "continue" the pass is over once the input is used up, though zstd may still hold
      // data back. With "end" it is over only when zstd reports nothing left to flush; stopping
      // earlier would cut the frame short.
      if (mode == ZSTD_e_continue ? input.pos == input.size : left == 0) break;
    }
  }
  ZSTD_freeCCtx(context);
  return frame;
}

// The trailer counts the magic, the frame and the six zero bytes, but not its own eight.
std::string outer(const std::string& frame) {
  std::string payload = "QEV" + frame + std::string(6, '\0');
  return payload + le(payload.size(), 8);
}

std::string with_window_descriptor(unsigned char descriptor) {
  std::string frame = frame_of(stream_of({{u"a.exe", "program"}}));
  // Byte 4 is the frame header descriptor: 0 means no content size, no single segment, no
  // checksum and no dictionary, so byte 5 is the window descriptor.
  if (frame[4] != '\0') throw std::logic_error("unexpected frame header");
  // Only the declared window changes; the compressed blocks stay as they were.
  frame[5] = static_cast<char>(descriptor);
  return outer(frame);
}

// Makes a payload whose frame was compressed with a dictionary that is then thrown away, so the
// frame names dictionary 4242 and a decoder without it has to refuse.
std::string dictionary_payload() {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "entry sample number " + std::to_string(i) + "\n";
  std::string samples;
  std::vector<size_t> sizes;
  for (int i = 0; i < 20; ++i) {
    // Samples overlap, starting every 100 bytes and running for 300. The last covers 1900 to 2200,
    // well inside the text of over 4000 bytes.
    samples += text.substr(static_cast<size_t>(i) * 100, 300);
    sizes.push_back(300);
  }
  std::string dictionary(4096, '\0');
  ZDICT_params_t parameters{};
  parameters.compressionLevel = 3;
  parameters.dictID = 4242;
  size_t size = ZDICT_finalizeDictionary(dictionary.data(), dictionary.size(), text.data(), 2000,
                                         samples.data(), sizes.data(),
                                         static_cast<unsigned>(sizes.size()), parameters);
  if (ZDICT_isError(size)) throw std::runtime_error(ZDICT_getErrorName(size));
  dictionary.resize(size);
  std::string stream = stream_of({{u"a.txt", text}});
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_loadDictionary(context, dictionary.data(), dictionary.size());
  std::string frame(ZSTD_compressBound(stream.size()), '\0');
  size_t frame_size =
      ZSTD_compress2(context, frame.data(), frame.size(), stream.data(), stream.size());
  ZSTD_freeCCtx(context);
  frame.resize(frame_size);
  return outer(frame);
}

namespace {
struct StringSink : packer::ByteSink {
  std::string bytes;
  void write(const void* data, size_t size) override {
    bytes.append(static_cast<const char*>(data), size);
  }
};
}  // namespace

// Goes through the packer's own writer instead of the hand-made layers. The writer is told the
// length of the whole stream up front, names, sizes, checksums and end marker included, which is
// why the stream is built here just to be measured.
std::string packed(const std::vector<Entry>& entries, int level) {
  StringSink sink;
  packer::PayloadWriter writer(sink, stream_of(entries).size(), level);
  for (const Entry& entry : entries) {
    writer.begin_entry(entry.name, entry.contents.size(), stored_crc_of(entry.contents));
    writer.write_contents(entry.contents.data(), entry.contents.size());
  }
  writer.finish();
  return sink.bytes;
}

PayloadReader& test_reader() {
  static PayloadReader reader;
  return reader;
}

Failure start_reader(const std::string& payload) {
  // A reader that a test left open may still be decoding ahead from the payload it was given.
  stop_payload_decoding(test_reader());
  reset_test_product();
  use_payload(payload);
  // Assigning a fresh reader drops whatever state the previous payload left, which is only done
  // after its decoding has been stopped.
  test_reader() = PayloadReader{};
  return open_payload_reader(test_reader(), test_product().payload, test_product().payload_size);
}

// False means either the end marker or a failure; the failure argument tells them apart. The chunk
// must be at least 1, or the loop over the contents would make no progress.
bool read_entry(ReadEntry& entry, uint64_t chunk, Failure& failure) {
  // Reused by every call, so the name is copied out before the next read overwrites it.
  static PayloadEntry record;
  failure = read_payload_entry(test_reader(), record);
  if (failed(failure) || record.name.text[0] == 0) return false;
  entry.name = record.name.text;
  entry.size = record.size;
  entry.checksum = record.checksum;
  entry.contents.assign(entry.size, '\0');
  for (uint64_t done = 0; done < entry.size;) {
    // The last piece is cut to what remains: 70000 bytes in chunks of 32768 are read as 32768,
    // 32768 and 4464.
    uint64_t piece = std::min(chunk, entry.size - done);
    failure = read_payload_exact(test_reader(), &entry.contents[done], piece);
    if (failed(failure)) return false;
    done += piece;
  }
  return true;
}

// Reports a failure to the test itself, so a caller can loop until false without checking why it
// stopped.
bool read_entry(ReadEntry& entry, uint64_t chunk) {
  Failure failure;
  bool read = read_entry(entry, chunk, failure);
  EXPECT_EQ(failure_text(failure), "none");
  return read;
}

// Reads to the end so that damage deep in the stream shows up too. A failure to open is returned
// at once without reading, a sound payload gives the kind none, and the reader is closed in each
// case.
Failure first_read_failure(const std::string& payload) {
  Failure failure = start_reader(payload);
  ReadEntry entry;
  if (!failed(failure)) {
    while (read_entry(entry, 32768, failure)) {
    }
  }
  close_payload_reader(test_reader());
  return failure;
}

std::vector<ReadEntry> read_all(const std::string& payload, uint64_t chunk) {
  Failure opened = start_reader(payload);
  EXPECT_EQ(failure_text(opened), "none");
  std::vector<ReadEntry> entries;
  ReadEntry entry;
  while (read_entry(entry, chunk)) entries.push_back(entry);
  close_payload_reader(test_reader());
  return entries;
}

}  // namespace payload_test
