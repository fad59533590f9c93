// The CRC-32 that the launcher computes over every existing file, over the files of each payload
// root, two ways:
//   crc32/<root>: the launcher's CRC-32 (payload/crc32.h) over the files held in memory, one call
//     per file, beside zlib's crc32_z over the same bytes;
//   crc32_in_cache: the launcher's CRC-32 over 128 KiB that stay in the cache, as it takes each
//     decoded block or read, beside libdeflate_crc32 (which it takes where the processor has no
//     wide carry-less multiply) over the same bytes;
//   file_checksum/<root>/buffer_kib:<n>: the files read from disk with plain sequential reads into
//     a buffer of n KiB, beside the same files through read-only mappings (both with the
//     launcher's CRC, the files in the page cache).
//
//   crc_bench ROOT... [--benchmark_... options]
//
// Each pass is paired with one of its reference (paired.h).
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "paired.h"
#include "payload/crc32.h"

namespace {

namespace fs = std::filesystem;

struct Tree {
  std::vector<std::string> paths;
  std::vector<std::string> files;
  uint64_t bytes = 0;
};

Tree load_tree(const fs::path& root) {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    tree.paths.push_back(entry.path().string());
    std::ifstream in(entry.path(), std::ios::binary);
    tree.files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    tree.bytes += tree.files.back().size();
  }
  return tree;
}

uint32_t launcher_crc(const Tree& tree) {
  uint32_t all = 0;
  for (const auto& file : tree.files) {
    all ^= crc32_update(0, reinterpret_cast<const unsigned char*>(file.data()), file.size());
  }
  return all;
}

uint32_t zlib_crc(const Tree& tree) {
  uint32_t all = 0;
  for (const auto& file : tree.files) {
    all ^= static_cast<uint32_t>(
        crc32_z(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(file.data()), file.size()));
  }
  return all;
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "crc_bench: %s\n", what.c_str());
  std::exit(2);
}

uint32_t read_checksum(const std::string& path, std::vector<unsigned char>& buffer) {
  int file = open(path.c_str(), O_RDONLY);
  if (file < 0) fail("cannot open " + path);
  uint32_t crc = 0;
  for (;;) {
    ssize_t got = read(file, buffer.data(), buffer.size());
    if (got < 0) fail("cannot read " + path);
    if (got == 0) break;
    crc = crc32_update(crc, buffer.data(), static_cast<size_t>(got));
  }
  close(file);
  return crc;
}

uint32_t mapped_checksum(const std::string& path) {
  int file = open(path.c_str(), O_RDONLY);
  struct stat status;
  if (file < 0 || fstat(file, &status) != 0) fail("cannot open " + path);
  uint32_t crc = 0;
  if (status.st_size > 0) {
    void* view = mmap(nullptr, static_cast<size_t>(status.st_size), PROT_READ, MAP_SHARED, file, 0);
    if (view == MAP_FAILED) fail("cannot map " + path);
    crc = crc32_update(0, static_cast<const unsigned char*>(view),
                       static_cast<size_t>(status.st_size));
    munmap(view, static_cast<size_t>(status.st_size));
  }
  close(file);
  return crc;
}

uint32_t tree_by_reads(const Tree& tree, std::vector<unsigned char>& buffer) {
  uint32_t all = 0;
  for (const auto& path : tree.paths) all ^= read_checksum(path, buffer);
  return all;
}

uint32_t tree_by_mappings(const Tree& tree) {
  uint32_t all = 0;
  for (const auto& path : tree.paths) all ^= mapped_checksum(path);
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: crc_bench ROOT... [--benchmark_... options]\n");
    return 2;
  }
  static std::vector<Tree> trees;
  trees.reserve(argc - 1);
  for (int i = 1; i < argc; ++i) {
    trees.push_back(load_tree(argv[i]));
    const Tree& tree = trees.back();
    if (launcher_crc(tree) != zlib_crc(tree)) {
      std::fprintf(stderr, "crc_bench: the two CRCs disagree over %s\n", argv[i]);
      return 2;
    }
    std::string name = "crc32/" + fs::path(argv[i]).filename().string();
    benchmark::RegisterBenchmark(name.c_str(), [&tree](benchmark::State& state) {
      paired(
          state, tree.bytes, [&] { benchmark::DoNotOptimize(launcher_crc(tree)); },
          [&] { benchmark::DoNotOptimize(zlib_crc(tree)); });
    })->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(11);
    for (int kib : {64, 256, 1024, 4096}) {
      std::string files_name = "file_checksum/" + fs::path(argv[i]).filename().string();
      benchmark::RegisterBenchmark(files_name.c_str(), [&tree, kib](benchmark::State& state) {
        std::vector<unsigned char> buffer(static_cast<size_t>(kib) << 10);
        if (tree_by_reads(tree, buffer) != tree_by_mappings(tree)) fail("the two ways disagree");
        paired(
            state, tree.bytes, [&] { benchmark::DoNotOptimize(tree_by_reads(tree, buffer)); },
            [&] { benchmark::DoNotOptimize(tree_by_mappings(tree)); });
      })->Arg(kib)->ArgName("buffer_kib")->UseRealTime()->Unit(benchmark::kMillisecond)
        ->Repetitions(11);
    }
  }
  static std::vector<unsigned char> cached(128 << 10);
  for (size_t i = 0; i < cached.size(); ++i) {
    cached[i] = static_cast<unsigned char>(i * 131 + i / 7);
  }
  if (crc32_update(0, cached.data(), cached.size()) !=
      libdeflate_crc32(0, cached.data(), cached.size())) {
    fail("the launcher's CRC-32 disagrees with libdeflate's");
  }
  benchmark::RegisterBenchmark("crc32_in_cache", [](benchmark::State& state) {
    paired(
        state, cached.size() * 64,
        [&] {
          uint32_t crc = 0;
          for (int i = 0; i < 64; ++i) crc = crc32_update(crc, cached.data(), cached.size());
          benchmark::DoNotOptimize(crc);
        },
        [&] {
          uint32_t crc = 0;
          for (int i = 0; i < 64; ++i) crc = libdeflate_crc32(crc, cached.data(), cached.size());
          benchmark::DoNotOptimize(crc);
        });
  })->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(11);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
