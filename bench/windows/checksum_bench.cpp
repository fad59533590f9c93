// Ways to take the CRC-32 of existing files, over every file below a folder: through a read-only
// mapping of each whole file, and through plain sequential ReadFile calls into a buffer of 64 KiB,
// 256 KiB, 1 MiB or 4 MiB. Every way uses the launcher's CRC (libdeflate) and opens each file as
// the launcher does; the ways take turns within each run, in a rotating order.
//
//   skorva_bench checksum FOLDER RUNS
#include <windows.h>
#include <libdeflate.h>

#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "figures.h"

namespace {

// Sharing read, write and delete lets the open succeed while another process holds the file open
// for writing or deletion.
HANDLE open_for_checksum(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) fail(L"cannot open " + path);
  return file;
}

// Windows cannot map an empty file, so the size test skips the mapping and leaves the CRC at 0,
// the same value read_crc gives when its first read returns nothing.
uint32_t mapped_crc(const std::wstring& path) {
  HANDLE file = open_for_checksum(path);
  uint32_t crc = 0;
  LARGE_INTEGER size;
  if (GetFileSizeEx(file, &size) && size.QuadPart > 0) {
    HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    const void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (view == nullptr) fail(L"cannot map " + path);
    crc = libdeflate_crc32(0, view, static_cast<size_t>(size.QuadPart));
    UnmapViewOfFile(view);
    CloseHandle(mapping);
  }
  CloseHandle(file);
  return crc;
}

// Feeds each piece's CRC into the next call, so the result equals one CRC over the whole file
// whatever the buffer size. The buffer must hold at least buffer_size bytes; a successful read of
// 0 bytes marks the end of the file.
uint32_t read_crc(const std::wstring& path, unsigned char* buffer, DWORD buffer_size) {
  HANDLE file = open_for_checksum(path);
  uint32_t crc = 0;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, buffer_size, &got, nullptr)) fail(L"cannot read " + path);
    if (got == 0) break;
    crc = libdeflate_crc32(crc, buffer, got);
  }
  CloseHandle(file);
  return crc;
}

void collect_files(const std::wstring& folder, std::vector<std::wstring>& files) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) fail(L"cannot list " + folder);
  do {
    std::wstring name = found.cFileName;
    // These two entries would make the recursion endless. In a do-while, continue still evaluates
    // the condition, so the search moves on to the next entry.
    if (name == L"." || name == L"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      collect_files(folder + L"\\" + name, files);
    } else {
      files.push_back(folder + L"\\" + name);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// One way of reading, with one sample per run in run order; the pairwise ratios rely on that
// order.
struct Way {
  const char* name;
  DWORD buffer_size;  // 0: through a mapping
  std::vector<double> samples;
};

}  // namespace

int checksum_command(int argc, wchar_t** argv) {
  if (argc != 4) fail(L"usage: skorva_bench checksum FOLDER RUNS");
  std::vector<std::wstring> files;
  collect_files(argv[2], files);
  int runs = _wtoi(argv[3]);
  std::vector<Way> ways = {{"checksum_mapped_ms", 0, {}},
                           {"checksum_read_64k_ms", 64 << 10, {}},
                           {"checksum_read_256k_ms", 256 << 10, {}},
                           {"checksum_read_1m_ms", 1 << 20, {}},
                           {"checksum_read_4m_ms", 4 << 20, {}}};
  // As large as the largest buffer_size above; a way with a bigger one needs this raised too.
  std::vector<unsigned char> buffer(4 << 20);
  std::vector<uint32_t> expected;
  for (const auto& path : files) expected.push_back(mapped_crc(path));  // unmeasured: warms up

  // Times one way over all files. The CRCs are gathered in the order of the file list, so
  // comparing the vectors checks file by file, and it happens after the clock has stopped.
  auto pass = [&](const Way& way) {
    double start = now_ms();
    std::vector<uint32_t> crcs;
    for (const auto& path : files) {
      crcs.push_back(way.buffer_size == 0 ? mapped_crc(path)
                                          : read_crc(path, buffer.data(), way.buffer_size));
    }
    double took = now_ms() - start;
    if (crcs != expected) fail(L"the ways disagree");
    return took;
  };
  for (int run = 0; run < runs; ++run) {
    for (size_t turn = 0; turn < ways.size(); ++turn) {
      // Shifts the starting way by one each run: with five ways, run 0 begins with the mapping,
      // run 1 begins with the 64 KiB reads and ends with the mapping, and run 5 begins with the
      // mapping again.
      Way& way = ways[(run + turn) % ways.size()];
      way.samples.push_back(pass(way));
    }
  }
  for (const Way& way : ways) print_figure(way.name, way.samples);
  for (size_t i = 1; i < ways.size(); ++i) {
    std::string name = std::string(ways[i].name);
    // Cuts the "_ms" ending, as the figure is a ratio: checksum_read_64k_ms becomes
    // checksum_read_64k_over_mapped. A value below 1 means the reads were faster.
    name = name.substr(0, name.size() - 3) + "_over_mapped";
    print_figure(name.c_str(), ratios(ways[i].samples, ways[0].samples));
  }
  return 0;
}
