// The memory that one read pass over a payload takes: the process's peak resident size during the
// pass, less its resident size just before (payload already mapped and touched).
//
//   reader_memory PAYLOAD
//
// Prints one line: stream_bytes window_bytes peak_growth_bytes
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "bench_payload.h"
#include "payload/reader.h"
#include "payload/unpack.h"

namespace {

long long resident_bytes() {
  long long pages_total = 0, pages_resident = 0;
  std::ifstream statm("/proc/self/statm");
  statm >> pages_total >> pages_resident;
  return pages_resident * sysconf(_SC_PAGESIZE);
}

long long peak_resident_bytes() {
  struct rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<long long>(usage.ru_maxrss) * 1024;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: reader_memory PAYLOAD\n");
    return 2;
  }
  const LoadedPayload& payload = load_payload(argv[1]);
  static PayloadReader reader;
  long long before = resident_bytes();
  bool read = !failed(open_payload_reader(reader, payload.bytes, payload.size));
  // The unpacking's way: spans of the decoded bytes, where they lie.
  for (uint64_t left = payload.stream_size; read && left > 0;) {
    const unsigned char* bytes = nullptr;
    size_t piece = 0;
    read = !failed(read_payload_span(reader, left, &bytes, &piece));
    left -= piece;
  }
  if (!read) {
    std::fprintf(stderr, "reader_memory: the reader cannot decode the payload\n");
    return 2;
  }
  close_payload_reader(reader);
  long long growth = peak_resident_bytes() - before;
  std::printf("%llu %llu %lld\n", static_cast<unsigned long long>(payload.stream_size),
              static_cast<unsigned long long>(payload.window_size), growth > 0 ? growth : 0);
  return 0;
}
