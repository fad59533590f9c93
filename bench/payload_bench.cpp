// Throughput of the payload reader and of the payload writer, each beside a bare zstd loop over the
// same bytes.
//
//   payload_bench PAYLOAD ROOT CHILD [--benchmark_... options]
//
// PAYLOAD is a payload that skorva-pack wrote from the directory ROOT with CHILD first; the writer
// benchmarks pack ROOT's files again, from memory, at levels 1, 3, 9 and 19.
//
// Each pass is paired with one of its reference (paired.h).
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <algorithm>
#include <iostream>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_payload.h"
#include "packer/payload/directory_packer.h"
#include "packer/payload/writer.h"
#include "paired.h"
#include "payload/format.h"
#include "payload/reader.h"
#include "payload/unpack.h"

namespace {

const LoadedPayload* payload = nullptr;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "payload_bench: %s\n", what);
  std::exit(2);
}

// --- Reader ------------------------------------------------------------------------------------

// The launcher's way: the reader hands out the whole entry stream in spans of its window, as the
// unpacking loop takes it.
void reader_pass() {
  static PayloadReader reader;
  if (failed(open_payload_reader(reader, payload->bytes, payload->size))) {
    fail("the reader cannot open the payload");
  }
  const unsigned char* bytes = nullptr;
  for (uint64_t left = payload->stream_size; left > 0;) {
    size_t piece = 0;
    if (failed(read_payload_span(reader, left, &bytes, &piece))) {
      fail("the reader cannot decode it");
    }
    left -= piece;
  }
  close_payload_reader(reader);
  benchmark::DoNotOptimize(bytes);
  benchmark::ClobberMemory();
}

// The floor: one context, the same output size, ZSTD_decompressStream until the frame ends, and
// every byte dropped.
void bare_decompress_pass() {
  static unsigned char window[payload_window_size];
  ZSTD_DCtx* context = ZSTD_createDCtx();
  ZSTD_inBuffer input = {payload->bytes + payload_format::magic_size,
                         payload->size - payload_format::magic_size, 0};
  uint64_t produced = 0;
  for (;;) {
    ZSTD_outBuffer output = {window, payload_window_size, 0};
    size_t result = ZSTD_decompressStream(context, &output, &input);
    if (ZSTD_isError(result)) fail(ZSTD_getErrorName(result));
    produced += output.pos;
    if (result == 0) break;
  }
  ZSTD_freeDCtx(context);
  if (produced != payload->stream_size) fail("the frame ended early");
  benchmark::DoNotOptimize(window);
  benchmark::ClobberMemory();
}

void reader(benchmark::State& state) {
  paired(state, payload->stream_size, reader_pass, bare_decompress_pass);
}

// --- Writer ------------------------------------------------------------------------------------

struct Entry {
  std::u16string name;
  uint32_t checksum;
  std::string contents;
};
std::vector<Entry> entries;
std::string entry_stream;  // what the writer puts into its frame, built once for the floor
constexpr size_t io_chunk = 1 << 20;  // skorva-pack reads files in pieces of this size

class DroppingSink : public packer::ByteSink {
 public:
  void write(const void*, size_t size) override { written += size; }
  uint64_t written = 0;
};

void put_le(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

void load_tree(const std::string& root, const std::string& child) {
  std::vector<packer::SourceFile> sources = packer::collect_sources(root, child, std::cerr);
  packer::checksum_sources(sources);
  for (const auto& source : sources) {
    std::ifstream in(source.path, std::ios::binary);
    std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    entries.push_back({source.name16, source.checksum, std::move(contents)});
    for (char16_t unit : source.name16) put_le(entry_stream, unit, 2);
    put_le(entry_stream, 0, 2);
    put_le(entry_stream, entries.back().contents.size(), 8);
    put_le(entry_stream, source.checksum, 4);
    entry_stream += entries.back().contents;
  }
  put_le(entry_stream, 0, 2);
}

uint64_t writer_pass(int level) {
  DroppingSink sink;
  packer::PayloadWriter writer(sink, entry_stream.size(), level);
  for (const Entry& entry : entries) {
    writer.begin_entry(entry.name, entry.contents.size(), entry.checksum);
    for (size_t at = 0; at < entry.contents.size(); at += io_chunk) {
      writer.write_contents(entry.contents.data() + at,
                            std::min(io_chunk, entry.contents.size() - at));
    }
  }
  writer.finish();
  return sink.written;
}

// The floor: zstd's streaming compressor with the writer's frame parameters over the same entry
// stream, already laid out in memory, in the same pieces.
void bare_compress_pass(int level) {
  static std::vector<unsigned char> out(ZSTD_CStreamOutSize());
  uint64_t stream_size = entry_stream.size();
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level);
  ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, packer::window_log_for(stream_size));
  ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
  ZSTD_CCtx_setParameter(context, ZSTD_c_nbWorkers, 2);
  ZSTD_CCtx_setParameter(
      context, ZSTD_c_jobSize,
      static_cast<int>(std::clamp<uint64_t>(stream_size / 4, 1 << 20, 16 << 20)));
  ZSTD_CCtx_setParameter(context, ZSTD_c_overlapLog, 6);
  ZSTD_CCtx_setPledgedSrcSize(context, stream_size);
  for (size_t at = 0;;) {
    size_t piece = std::min<size_t>(io_chunk, stream_size - at);
    bool last = at + piece == stream_size;
    ZSTD_inBuffer input = {entry_stream.data() + at, piece, 0};
    for (;;) {
      ZSTD_outBuffer output = {out.data(), out.size(), 0};
      size_t left =
          ZSTD_compressStream2(context, &output, &input, last ? ZSTD_e_end : ZSTD_e_continue);
      if (ZSTD_isError(left)) fail(ZSTD_getErrorName(left));
      if (last ? left == 0 : input.pos == input.size) break;
    }
    at += piece;
    if (last) break;
  }
  ZSTD_freeCCtx(context);
  benchmark::DoNotOptimize(out.data());
}

void writer(benchmark::State& state) {
  int level = static_cast<int>(state.range(0));
  uint64_t compressed = 0;
  paired(
      state, entry_stream.size(), [&] { compressed = writer_pass(level); },
      [&] { bare_compress_pass(level); });
  state.counters["payload_bytes"] = static_cast<double>(compressed);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: payload_bench PAYLOAD ROOT CHILD [--benchmark_... options]\n");
    return 2;
  }
  payload = &load_payload(argv[1]);
  load_tree(argv[2], argv[3]);
  if (entry_stream.size() != payload->stream_size) {
    std::fprintf(stderr, "payload_bench: %s was not packed from %s\n", argv[1], argv[2]);
    return 2;
  }

  benchmark::RegisterBenchmark("reader", reader)
      ->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(21);
  for (int level : {1, 3, 9, 19}) {
    auto* registered = benchmark::RegisterBenchmark("writer", writer)
                           ->Arg(level)->ArgName("level")->UseRealTime()
                           ->Unit(benchmark::kMillisecond);
    // Level 19 takes seconds per pass: one pair per repetition, fewer repetitions.
    if (level == 19) {
      registered->Iterations(1)->Repetitions(3);
    } else {
      registered->Repetitions(5);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
