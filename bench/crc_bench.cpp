// The CRC-32 that the launcher computes over every existing file, beside zlib's crc32_z over the
// same bytes: the files of each payload root, held in memory, one call per file as the launcher
// makes it per read.
//
//   crc_bench ROOT... [--benchmark_... options]
//
// One benchmark per root, named crc32/<the root's folder name>; each pass is paired with one of
// zlib's (paired.h).
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "paired.h"

namespace {

namespace fs = std::filesystem;

struct Tree {
  std::vector<std::string> files;
  uint64_t bytes = 0;
};

Tree load_tree(const fs::path& root) {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    tree.files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    tree.bytes += tree.files.back().size();
  }
  return tree;
}

uint32_t launcher_crc(const Tree& tree) {
  uint32_t all = 0;
  for (const auto& file : tree.files) all ^= libdeflate_crc32(0, file.data(), file.size());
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
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
