// The unpacking stage in this process: unpack_payload, the reader's whole life included, over the
// Win32 backend into a real target directory, with the payload's entry index as a built launcher
// carries it, beside the floors that any unpacker pays:
//   cold (empty target directory): decode the frame and write the same bytes into the same files
//     with plain WriteFile calls, straight from the decoder's output;
//   warm (intact target directory): CRC the same files the way the launcher reads them (size
//     first, then plain reads into a buffer of the launcher's size), nothing decoded;
//   warm without the index (the stream alone): decode the frame, dropping it, and CRC the files
//     the same way;
//   repair (one file in the middle changed, same length): beside the warm unpacking.
// Launcher and floor runs alternate, so that both see the same machine. Beside them, the
// launcher's CRC-32 (payload/crc32.h) and zlib's crc32_z over the same files' bytes in memory,
// alternating too.
//
//   skorva_bench unpack PAYLOAD TARGET RUNS
#include <windows.h>
#include <libdeflate.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "commands.h"
#include "figures.h"
#include "common/failure.h"
#include "common/product.h"
#include "payload/crc32.h"
#include "payload/format.h"
#include "payload/reader.h"
#include "payload/unpack.h"
#include "platform/threads.h"
#include "target_dir/directories.h"

namespace {

// The texts the benchmark's product needs; every other choice is the default's.
ProductParameters bench_product() {
  ProductParameters parameters = {};
  parameters.target_template = u"{TEMP}\\skorva-bench";
  parameters.company = u"Skorva";
  parameters.product = u"Bench";
  parameters.version = u"1.0.0.0";
  parameters.file_version = u"1.0.0.0";
  parameters.product_version = u"1.0.0.0";
  return parameters;
}

ProductParameters product = bench_product();

struct Entry {
  std::wstring name;
  std::wstring path;  // target directory, backslash, name
  uint64_t begin;     // where the contents start in the entry stream
  uint64_t size;
  uint32_t checksum;
};

struct Layout {
  std::vector<Entry> entries;
  std::vector<std::wstring> directories;  // below the target directory, parents first
  const unsigned char* frame;             // everything after the magic
  size_t frame_room;
  std::string stream;                     // the decoded entry stream
  std::string index;                      // the entry index, as the packer stores it
};

std::string read_whole_file(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (file == INVALID_HANDLE_VALUE) fail(L"cannot open " + path);
  LARGE_INTEGER size;
  GetFileSizeEx(file, &size);
  std::string data(static_cast<size_t>(size.QuadPart), '\0');
  DWORD got = 0;
  if (!ReadFile(file, data.data(), static_cast<DWORD>(data.size()), &got, nullptr) ||
      got != data.size()) {
    fail(L"cannot read " + path);
  }
  CloseHandle(file);
  return data;
}

uint64_t le(const std::string& bytes, uint64_t at, int width) {
  uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Decodes the whole entry stream once, outside any measurement, to learn what the floors must do.
Layout read_layout(const std::string& payload, const std::wstring& target) {
  Layout layout;
  layout.frame = reinterpret_cast<const unsigned char*>(payload.data()) + payload_format::magic_size;
  layout.frame_room = payload.size() - payload_format::magic_size;
  size_t frame_size = ZSTD_findFrameCompressedSize(layout.frame, layout.frame_room);
  unsigned long long stream_size = ZSTD_getFrameContentSize(layout.frame, layout.frame_room);
  if (ZSTD_isError(frame_size) || stream_size == ZSTD_CONTENTSIZE_UNKNOWN ||
      stream_size == ZSTD_CONTENTSIZE_ERROR) {
    fail(L"the payload's frame declares no content size");
  }
  std::string& stream = layout.stream;
  stream.assign(stream_size, '\0');
  if (ZSTD_decompress(stream.data(), stream.size(), layout.frame, frame_size) != stream_size) {
    fail(L"cannot decode the payload");
  }
  for (uint64_t at = 0;;) {
    std::wstring name;
    for (;; at += 2) {
      wchar_t unit = static_cast<wchar_t>(le(stream, at, 2));
      if (unit == 0) break;
      name += unit;
    }
    at += 2;
    if (name.empty()) break;
    Entry entry;
    entry.name = name;
    entry.path = target + L"\\" + name;
    entry.size = le(stream, at, 8);
    entry.checksum = static_cast<uint32_t>(le(stream, at + 8, 4));
    entry.begin = at + 12;
    at = entry.begin + entry.size;
    layout.entries.push_back(entry);
    for (size_t cut = name.find(L'\\'); cut != std::wstring::npos; cut = name.find(L'\\', cut + 1)) {
      std::wstring directory = target + L"\\" + name.substr(0, cut);
      if (std::find(layout.directories.begin(), layout.directories.end(), directory) ==
          layout.directories.end()) {
        layout.directories.push_back(directory);
      }
    }
  }
  // The index holds every entry's header as the stream does, then the end marker.
  std::string covered;
  for (const auto& entry : layout.entries) {
    for (wchar_t unit : entry.name) {
      covered += static_cast<char>(unit);
      covered += static_cast<char>(unit >> 8);
    }
    covered.append(2, '\0');
    for (int i = 0; i < 8; ++i) covered += static_cast<char>(entry.size >> (8 * i));
    for (int i = 0; i < 4; ++i) covered += static_cast<char>(entry.checksum >> (8 * i));
  }
  covered.append(2, '\0');
  uint32_t crc = libdeflate_crc32(0, covered.data(), covered.size());
  layout.index = "QEVI";
  for (int i = 0; i < 4; ++i) layout.index += static_cast<char>(crc >> (8 * i));
  layout.index += covered;
  return layout;
}

// The made-directories list outlives one unpacking; a new run must ask the system again.
MadeDirectories made_directories;
void forget_made_directories() {
  for (int32_t i = 0; i < made_directories.count; ++i) std::free(made_directories.entries[i]);
  made_directories.count = 0;
}

const Layout* measured_layout = nullptr;
PathBuffer target_directory;
PathBuffer child_executable_path;
PayloadReader payload_reader;  // closed again by each unpacking at its end marker

double launcher_unpack(bool with_index = true) {
  forget_made_directories();
  product.entry_index =
      with_index ? reinterpret_cast<const unsigned char*>(measured_layout->index.data()) : nullptr;
  product.entry_index_size = with_index ? measured_layout->index.size() : 0;
  double start = now_ms();
  Failure failure = unpack_payload(product, target_directory.text, made_directories,
                                   payload_reader, child_executable_path);
  if (failed(failure)) end_with_failure(failure);  // as the launcher would report it
  return now_ms() - start;
}

// Calls `deliver(bytes, count, stream_offset)` for every piece the decoder produces.
template <typename Deliver>
void decode_frame(const Layout& layout, unsigned char* window, Deliver deliver) {
  ZSTD_DCtx* context = ZSTD_createDCtx();
  ZSTD_inBuffer input = {layout.frame, layout.frame_room, 0};
  uint64_t at = 0;
  for (;;) {
    ZSTD_outBuffer output = {window, payload_window_size, 0};
    size_t result = ZSTD_decompressStream(context, &output, &input);
    if (ZSTD_isError(result)) fail(L"cannot decode the payload");
    deliver(window, output.pos, at);
    at += output.pos;
    if (result == 0) break;
  }
  ZSTD_freeDCtx(context);
}

// Decoding alone, every byte dropped: the share of both floors that no file work can change.
double decode_only(const Layout& layout) {
  double start = now_ms();
  unsigned char* window = static_cast<unsigned char*>(std::malloc(payload_window_size));
  decode_frame(layout, window, [](const unsigned char*, size_t, uint64_t) {});
  std::free(window);
  return now_ms() - start;
}

double floor_cold(const Layout& layout, const std::wstring& target) {
  double start = now_ms();
  unsigned char* window = static_cast<unsigned char*>(std::malloc(payload_window_size));
  CreateDirectoryW(target.c_str(), nullptr);
  for (const auto& directory : layout.directories) CreateDirectoryW(directory.c_str(), nullptr);
  size_t next = 0;
  HANDLE file = INVALID_HANDLE_VALUE;
  decode_frame(layout, window, [&](const unsigned char* bytes, size_t count, uint64_t at) {
    uint64_t end = at + count;
    while (next < layout.entries.size()) {
      const Entry& entry = layout.entries[next];
      if (entry.begin > end || (entry.begin == end && entry.size > 0)) break;
      if (file == INVALID_HANDLE_VALUE) {
        file = CreateFileW(entry.path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                           CREATE_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) fail(L"cannot create " + entry.path);
      }
      uint64_t from = std::max(at, entry.begin);
      uint64_t to = std::min(end, entry.begin + entry.size);
      DWORD written = 0;
      if (to > from && !WriteFile(file, bytes + (from - at), static_cast<DWORD>(to - from),
                                  &written, nullptr)) {
        fail(L"cannot write " + entry.path);
      }
      if (entry.begin + entry.size > end) break;
      CloseHandle(file);
      file = INVALID_HANDLE_VALUE;
      ++next;
    }
  });
  std::free(window);
  if (next != layout.entries.size()) fail(L"the floor did not reach every entry");
  return now_ms() - start;
}

// The launcher's way to test an existing file: its size first, then plain reads.
uint32_t read_checksum(const std::wstring& path, uint64_t expected_size) {
  static std::vector<unsigned char> buffer(checksum_buffer_size);
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  LARGE_INTEGER size;
  uint32_t crc = 0;
  if (GetFileSizeEx(file, &size) && static_cast<uint64_t>(size.QuadPart) == expected_size) {
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(file, buffer.data(), checksum_buffer_size, &got, nullptr)) {
        fail(L"cannot read " + path);
      }
      if (got == 0) break;
      crc = crc32_update(crc, buffer.data(), got);
    }
  }
  CloseHandle(file);
  return payload_format::stored_checksum(crc);
}

double floor_checksum(const Layout& layout) {
  double start = now_ms();
  bool all_equal = true;
  for (const auto& entry : layout.entries) {
    all_equal = read_checksum(entry.path, entry.size) == entry.checksum && all_equal;
  }
  double took = now_ms() - start;
  if (!all_equal) fail(L"the target directory does not hold the payload's files");
  return took;
}

double floor_warm_stream(const Layout& layout) {
  double start = now_ms();
  unsigned char* window = static_cast<unsigned char*>(std::malloc(payload_window_size));
  decode_frame(layout, window, [](const unsigned char*, size_t, uint64_t) {});
  std::free(window);
  bool all_equal = true;
  for (const auto& entry : layout.entries) {
    all_equal = read_checksum(entry.path, entry.size) == entry.checksum && all_equal;
  }
  double took = now_ms() - start;
  if (!all_equal) fail(L"the target directory does not hold the payload's files");
  return took;
}

// One CRC-32 per file over its bytes in memory, by the launcher's CRC-32 and by zlib's crc32_z.
double crc_pass(const Layout& layout, bool launchers) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(layout.stream.data());
  std::vector<uint32_t> crcs(layout.entries.size());
  double start = now_ms();
  for (size_t i = 0; i < crcs.size(); ++i) {
    const Entry& entry = layout.entries[i];
    crcs[i] = launchers ? crc32_update(0, bytes + entry.begin, entry.size)
                        : static_cast<uint32_t>(crc32_z(0, bytes + entry.begin, entry.size));
  }
  double took = now_ms() - start;
  for (size_t i = 0; i < crcs.size(); ++i) {
    if (payload_format::stored_checksum(crcs[i]) != layout.entries[i].checksum) {
      fail(L"a wrong CRC for " + layout.entries[i].path);
    }
  }
  return took;
}

// The floor's files must be the launcher's files, or it measures something else.
void check_tree(const Layout& layout) {
  for (const auto& entry : layout.entries) {
    if (existing_file_checksum(reinterpret_cast<const char16_t*>(entry.path.c_str()), entry.size) !=
        entry.checksum) {
      fail(L"wrong contents in " + entry.path);
    }
  }
}

}  // namespace

int unpack_command(int argc, wchar_t** argv) {
  if (argc != 5) fail(L"usage: skorva_bench unpack PAYLOAD TARGET RUNS");
  std::string payload = read_whole_file(argv[2]);
  std::wstring target = argv[3];
  int runs = _wtoi(argv[4]);
  product.payload = reinterpret_cast<const unsigned char*>(payload.data());
  product.payload_size = payload.size();
  wide_copy(target_directory, reinterpret_cast<const char16_t*>(target.c_str()));
  Layout layout = read_layout(payload, target);
  measured_layout = &layout;
  uint64_t contents = 0;
  for (const auto& entry : layout.entries) contents += entry.size;
  print_value("payload_bytes", static_cast<double>(payload.size()));
  print_value("contents_bytes", static_cast<double>(contents));
  print_value("entries", static_cast<double>(layout.entries.size()));

  // One of each, unmeasured: the first touches every page of the payload and warms the caches.
  remove_tree_or_fail(target);
  launcher_unpack();
  remove_tree_or_fail(target);
  floor_cold(layout, target);
  check_tree(layout);

  std::vector<double> cold, cold_floor, warm, warm_floor;
  for (int run = 0; run < runs; ++run) {
    for (int turn = 0; turn < 2; ++turn) {
      remove_tree_or_fail(target);
      Sleep(10);  // what the removal left to the system's background work is not measured
      if ((run + turn) % 2 == 0) {
        cold.push_back(launcher_unpack());
      } else {
        cold_floor.push_back(floor_cold(layout, target));
      }
    }
  }
  check_tree(layout);
  // The repaired file: the middle entry, changed in one byte before each repair.
  const Entry& repaired = layout.entries[layout.entries.size() / 2];
  auto change_repaired_file = [&] {
    HANDLE file = CreateFileW(repaired.path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    unsigned char byte = 0x5A;
    DWORD written = 0;
    if (file == INVALID_HANDLE_VALUE || repaired.size == 0 ||
        !WriteFile(file, &byte, 1, &written, nullptr)) {
      fail(L"cannot change " + repaired.path);
    }
    CloseHandle(file);
    if (read_checksum(repaired.path, repaired.size) == repaired.checksum) {
      fail(L"the change left the checksum of " + repaired.path);
    }
  };
  std::vector<double> decode, warm_stream, warm_stream_floor, repair, repair_warm;
  constexpr int kinds = 6;
  for (int run = 0; run < runs; ++run) {
    for (int turn = 0; turn < kinds; ++turn) {
      switch ((run + turn) % kinds) {
        case 0: warm.push_back(launcher_unpack()); break;
        case 1: warm_floor.push_back(floor_checksum(layout)); break;
        case 2: warm_stream.push_back(launcher_unpack(false)); break;
        case 3: warm_stream_floor.push_back(floor_warm_stream(layout)); break;
        case 4: decode.push_back(decode_only(layout)); break;
        default:
          change_repaired_file();
          repair.push_back(launcher_unpack());
          repair_warm.push_back(launcher_unpack());
          break;
      }
    }
  }
  check_tree(layout);
  remove_tree_or_fail(target);
  std::vector<double> crc_launcher, crc_zlib;
  for (int run = 0; run < 2 * runs; ++run) {
    for (int turn = 0; turn < 2; ++turn) {
      if ((run + turn) % 2 == 0) {
        crc_launcher.push_back(crc_pass(layout, true));
      } else {
        crc_zlib.push_back(crc_pass(layout, false));
      }
    }
  }
  print_figure("cold_ms", cold);
  print_figure("cold_floor_ms", cold_floor);
  print_figure("cold_ratio", ratios(cold, cold_floor));
  print_figure("warm_ms", warm);
  print_figure("warm_floor_ms", warm_floor);
  print_figure("warm_ratio", ratios(warm, warm_floor));
  print_figure("warm_stream_ms", warm_stream);
  print_figure("warm_stream_floor_ms", warm_stream_floor);
  print_figure("warm_stream_ratio", ratios(warm_stream, warm_stream_floor));
  print_figure("repair_ms", repair);
  print_figure("repair_over_warm", ratios(repair, repair_warm));
  print_figure("decode_ms", decode);
  print_figure("crc_launcher_ms", crc_launcher);
  print_figure("crc_zlib_ms", crc_zlib);
  print_figure("crc_speedup", ratios(crc_zlib, crc_launcher));
  return 0;
}

// Cold unpacking alone beside its floor (decode, then WriteFile, one after the other on one
// thread), the launcher decoding ahead on its second thread; with "one-core" the process is bound
// to one processor first, as on a machine that has one, and the launcher decodes on its own thread.
// On two processors the launcher's own one-thread unpacking (bound to one processor for the run,
// so that it decodes on its own thread) is measured in the same turns: the floor leaves out what
// the launcher must do beside the writing (a temporary per file renamed into place, the CRC of the
// written bytes, the test for an existing file), this reference does not.
//
//   skorva_bench cold PAYLOAD TARGET RUNS [one-core]
int cold_command(int argc, wchar_t** argv) {
  if (argc != 5 && argc != 6) fail(L"usage: skorva_bench cold PAYLOAD TARGET RUNS [one-core]");
  if (argc == 6) {
    if (std::wcscmp(argv[5], L"one-core") != 0) fail(L"the last argument can only be one-core");
    DWORD_PTR process_mask = 0, system_mask = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) ||
        !SetProcessAffinityMask(GetCurrentProcess(), process_mask & (~process_mask + 1))) {
      fail(L"cannot bind the process to one processor");
    }
  }
  // Whether the launcher decodes ahead here: it does on two processors or more.
  print_value("usable_processors", platform::usable_processor_count());
  std::string payload = read_whole_file(argv[2]);
  std::wstring target = argv[3];
  int runs = _wtoi(argv[4]);
  product.payload = reinterpret_cast<const unsigned char*>(payload.data());
  product.payload_size = payload.size();
  wide_copy(target_directory, reinterpret_cast<const char16_t*>(target.c_str()));
  Layout layout = read_layout(payload, target);
  measured_layout = &layout;
  remove_tree_or_fail(target);
  launcher_unpack();
  remove_tree_or_fail(target);
  floor_cold(layout, target);
  check_tree(layout);
  DWORD_PTR process_mask = 0, system_mask = 0;
  GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask);
  const bool one_thread_reference = argc == 5 && platform::usable_processor_count() >= 2;
  std::vector<double> cold, cold_floor, cold_one_thread, decode;
  for (int run = 0; run < runs; ++run) {
    const int turns = one_thread_reference ? 3 : 2;
    for (int turn = 0; turn < turns; ++turn) {
      remove_tree_or_fail(target);
      Sleep(10);
      switch ((run + turn) % turns) {
        case 0: cold.push_back(launcher_unpack()); break;
        case 1: cold_floor.push_back(floor_cold(layout, target)); break;
        default:
          if (!SetProcessAffinityMask(GetCurrentProcess(), process_mask & (~process_mask + 1))) {
            fail(L"cannot bind the process to one processor");
          }
          cold_one_thread.push_back(launcher_unpack());
          SetProcessAffinityMask(GetCurrentProcess(), process_mask);
      }
    }
    decode.push_back(decode_only(layout));
  }
  check_tree(layout);
  remove_tree_or_fail(target);
  print_figure("cold_ms", cold);
  print_figure("cold_floor_ms", cold_floor);
  print_figure("cold_ratio", ratios(cold, cold_floor));
  if (one_thread_reference) {
    print_figure("cold_one_thread_ms", cold_one_thread);
    print_figure("cold_over_one_thread", ratios(cold, cold_one_thread));
  }
  print_figure("decode_ms", decode);
  return 0;
}
