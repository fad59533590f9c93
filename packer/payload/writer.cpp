#include "packer/payload/writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "common/little_endian.h"
#include "payload/format.h"

namespace packer {

namespace {

void check(size_t result, const char* what) {
  if (ZSTD_isError(result)) {
    throw std::runtime_error(std::string("zstd: ") + what + ": " + ZSTD_getErrorName(result));
  }
}

// The decoder with default parameters refuses anything wider; below 2^10 zstd has no window.
constexpr int min_window_log = 10;
// Every start of the launcher decodes the whole payload into a history buffer as large as the
// declared window, touching each of its pages once. A window beyond 2 MiB buys little size for
// the start time and memory it costs (bench/README.md, figures measured once).
constexpr int largest_useful_window_log = 21;

int job_size_for(uint64_t stream_size) {
  constexpr uint64_t smallest = 1 << 20;  // below this a job costs more to start than it saves
  // zstd buffers about five jobs' input at a time; with this cap memory stops growing with the
  // payload (bench/README.md, figures measured once).
  constexpr uint64_t largest = 16 << 20;
  return static_cast<int>(std::clamp(stream_size / 4, smallest, largest));
}

}  // namespace

uint64_t entry_record_size(size_t name_units, uint64_t contents_size) {
  return 2 * (static_cast<uint64_t>(name_units) + 1) + 8 + 4 + contents_size;
}

int window_log_for(uint64_t stream_size) {
  int log = min_window_log;
  static_assert(largest_useful_window_log <= payload_format::max_window_log);
  while (log < largest_useful_window_log && (uint64_t{1} << log) < stream_size) ++log;
  return log;
}

PayloadWriter::PayloadWriter(ByteSink& sink, uint64_t stream_size, int level, int worker_threads)
    : sink_(sink), context_(ZSTD_createCCtx()), stream_left_(stream_size) {
  if (context_ == nullptr) throw std::bad_alloc();
  out_capacity_ = ZSTD_CStreamOutSize();
  out_buffer_ = static_cast<unsigned char*>(std::malloc(out_capacity_));
  if (out_buffer_ == nullptr) {
    ZSTD_freeCCtx(context_);
    throw std::bad_alloc();
  }
  try {
    check(ZSTD_CCtx_setParameter(context_, ZSTD_c_compressionLevel, level), "level");
    check(ZSTD_CCtx_setParameter(context_, ZSTD_c_windowLog, window_log_for(stream_size)),
          "window log");
    // Entry checksums cover contents only; the frame's own checksum also covers names and sizes,
    // so a damaged payload is found by `list` (and by the launcher, at the end of its frame).
    check(ZSTD_CCtx_setParameter(context_, ZSTD_c_checksumFlag, 1), "checksum flag");
    // Both cores of the build machine by default. With one worker or more zstd cuts the stream
    // into the same jobs whatever their number, so the frame's bytes do not depend on it. zstd's own
    // job size is four windows, and the window already spans the whole stream, so without smaller
    // jobs one worker would do all the work. Four jobs keep both busy; each job also re-reads an
    // eighth of a window before it as history, which costs well under 0.1% in size.
    check(ZSTD_CCtx_setParameter(context_, ZSTD_c_nbWorkers, worker_threads), "worker threads");
    check(ZSTD_CCtx_setParameter(context_, ZSTD_c_jobSize, job_size_for(stream_size)), "job size");
    check(ZSTD_CCtx_setParameter(context_, ZSTD_c_overlapLog, 6), "overlap");
    // The frame then records its content size, and zstd checks that exactly that much arrived.
    check(ZSTD_CCtx_setPledgedSrcSize(context_, stream_size), "content size");
  } catch (...) {
    ZSTD_freeCCtx(context_);
    std::free(out_buffer_);
    throw;
  }
  emit(payload_format::magic, payload_format::magic_size);
}

PayloadWriter::~PayloadWriter() {
  ZSTD_freeCCtx(context_);
  std::free(out_buffer_);
}

void PayloadWriter::emit(const void* data, size_t size) {
  sink_.write(data, size);
  written_ += size;
}

void PayloadWriter::put(const void* data, size_t size, ZSTD_EndDirective mode) {
  if (mode != ZSTD_e_end) {
    if (size > stream_left_) throw std::logic_error("entry stream longer than announced");
    stream_left_ -= size;
  }
  ZSTD_inBuffer input = {data, size, 0};
  for (;;) {
    ZSTD_outBuffer output = {out_buffer_, out_capacity_, 0};
    size_t left = ZSTD_compressStream2(context_, &output, &input, mode);
    check(left, "compress");
    if (output.pos > 0) emit(out_buffer_, output.pos);
    // With worker threads a call may take input without finishing; continue until all input is
    // taken, and at the end until the frame is flushed whole.
    bool done = mode == ZSTD_e_end ? left == 0 : input.pos == input.size;
    if (done) return;
  }
}

void PayloadWriter::begin_entry(std::u16string_view name, uint64_t size, uint32_t checksum) {
  if (finished_ || contents_left_ != 0) throw std::logic_error("previous entry incomplete");
  if (name.empty() || name.size() > payload_format::max_name_units ||
      name.find(u'\0') != std::u16string_view::npos) {
    throw std::logic_error("entry name out of the format's bounds");
  }
  if (checksum == 0) throw std::logic_error("a stored checksum is never 0");
  // Name, terminator, size and checksum go in as one piece: the entry's header.
  std::basic_string<unsigned char> header(2 * (name.size() + 1) + 12, 0);
  for (size_t i = 0; i < name.size(); ++i) write_le(&header[2 * i], name[i], 2);
  write_le(&header[2 * (name.size() + 1)], size, 8);
  write_le(&header[2 * (name.size() + 1) + 8], checksum, 4);
  put(header.data(), header.size(), ZSTD_e_continue);
  index_entries_.append(reinterpret_cast<const char*>(header.data()), header.size());
  contents_left_ = size;
  expected_checksum_ = checksum;
  crc_ = crc32(0L, Z_NULL, 0);
  if (size == 0 && payload_format::stored_checksum(static_cast<uint32_t>(crc_)) != checksum) {
    throw ContentsChanged();
  }
}

void PayloadWriter::write_contents(const void* data, size_t size) {
  if (size > contents_left_) throw std::logic_error("contents longer than the entry's size");
  put(data, size, ZSTD_e_continue);
  // zlib's crc32 takes 32-bit lengths.
  const Bytef* bytes = static_cast<const Bytef*>(data);
  for (size_t done = 0; done < size;) {
    uInt piece = static_cast<uInt>(std::min<size_t>(size - done, 1u << 30));
    crc_ = crc32(crc_, bytes + done, piece);
    done += piece;
  }
  contents_left_ -= size;
  if (contents_left_ == 0 &&
      payload_format::stored_checksum(static_cast<uint32_t>(crc_)) != expected_checksum_) {
    throw ContentsChanged();
  }
}

std::string PayloadWriter::entry_index() const {
  if (!finished_) throw std::logic_error("the entry index is known only once the payload is");
  std::string covered = index_entries_;
  covered.append(2, '\0');  // the end marker
  unsigned char header[payload_format::index_header_size];
  std::copy(std::begin(payload_format::index_magic), std::end(payload_format::index_magic), header);
  write_le(header + sizeof payload_format::index_magic,
         crc32_z(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(covered.data()),
                 covered.size()),
         4);
  return std::string(reinterpret_cast<const char*>(header), sizeof header) + covered;
}

void PayloadWriter::finish() {
  if (finished_ || contents_left_ != 0) throw std::logic_error("previous entry incomplete");
  static const unsigned char end_marker[2] = {0, 0};
  put(end_marker, sizeof end_marker, ZSTD_e_continue);
  if (stream_left_ != 0) throw std::logic_error("entry stream shorter than announced");
  put(nullptr, 0, ZSTD_e_end);
  finished_ = true;
  unsigned char tail[zero_fill_size + payload_format::trailer_size] = {};
  write_le(tail + zero_fill_size, written_ + zero_fill_size, 8);
  emit(tail, sizeof tail);
}

}  // namespace packer
