/*
 * Fills one static record from a file mapping that is never unmapped, so the returned reference
 * and its bytes stay valid until the process ends. The sizes come from the zstd frame header
 * alone; nothing is decompressed. A second call would overwrite the record that earlier callers
 * still refer to.
 */
#include "bench_payload.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameHeader: the declared window
#include <zstd.h>

#include <cstdio>
#include <cstdlib>

#include "payload/format.h"

namespace {

LoadedPayload loaded;

[[noreturn]] void fail(const char* path, const char* what) {
  std::fprintf(stderr, "%s: %s\n", path, what);
  std::exit(2);
}

}  // namespace

const LoadedPayload& load_payload(const char* path) {
  int fd = open(path, O_RDONLY);
  if (fd < 0) fail(path, "cannot open");
  struct stat status;
  if (fstat(fd, &status) != 0 || status.st_size <= 3) fail(path, "too short for a payload");
  void* bytes = mmap(nullptr, status.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
  close(fd);
  if (bytes == MAP_FAILED) fail(path, "cannot map");
  loaded.bytes = static_cast<const unsigned char*>(bytes);
  loaded.size = static_cast<uint64_t>(status.st_size);

  // Being volatile, the sink keeps the compiler from dropping reads whose values nobody uses.
  volatile unsigned char sink = 0;
  for (uint64_t at = 0; at < loaded.size; at += 4096) sink = sink + loaded.bytes[at];

  ZSTD_frameHeader header;
  const unsigned char* frame = loaded.bytes + payload_format::magic_size;
  size_t frame_room = loaded.size - payload_format::magic_size;
  // Zero means a complete header; an error code and a count of bytes still needed are both
  // nonzero.
  if (ZSTD_getFrameHeader(&header, frame, frame_room) != 0) fail(path, "no frame header");
  if (header.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN) fail(path, "no declared content size");
  loaded.stream_size = header.frameContentSize;
  loaded.window_size = header.windowSize;
  return loaded;
}
