// A launcher whose payload was altered after it was built: hand-made entry streams put into the
// product data section of a built launcher. Whatever its names say, it writes nothing outside its
// target directory and ends with the decode failure before the child starts.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <set>
#include <string>

#include "support/launchers.h"

namespace {

std::string le(uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// The standard CRC-32, bit by bit: slow, but made apart from the code under test.
uint32_t crc32_of(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string record(const std::wstring& name, const std::string& contents) {
  std::string out;
  for (wchar_t unit : name) out += le(static_cast<uint16_t>(unit), 2);
  uint32_t crc = crc32_of(contents);
  return out + le(0, 2) + le(contents.size(), 8) + le(crc == 0 ? 1 : crc, 4) + contents;
}

// The entry stream in a zstd frame of raw (stored) blocks: single segment, its content size in 4
// bytes, no checksum. Small streams only: one block holds at most 128 KiB.
std::string payload_of(const std::string& stream) {
  std::string frame = std::string("\x28\xB5\x2F\xFD", 4) + '\xA0' + le(stream.size(), 4);
  frame += le(stream.size() << 3 | 1, 3);  // the last block, raw, its size
  frame += stream;
  std::string payload = "QEV" + frame + std::string(6, '\0');
  return payload + le(payload.size(), 8);
}

// A copy of launcher_hostile.exe whose product data section carries `payload` as its payload
// record: the records before it are kept, the payload record and the end record are rewritten,
// and the section's VirtualSize follows.
std::wstring launcher_with_payload(const std::string& payload) {
  std::string image = read_file(built_program(L"launcher_hostile.exe"));
  auto field = [&](size_t at, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) {
      value = value << 8 | static_cast<unsigned char>(image.at(at + i));
    }
    return value;
  };
  size_t pe = field(0x3C, 4);
  size_t sections = field(pe + 6, 2);
  size_t table = pe + 24 + field(pe + 20, 2);
  for (size_t i = 0; i < sections; ++i) {
    size_t header = table + 40 * i;
    if (image.compare(header, 8, std::string(".skorva\0", 8)) != 0) continue;
    size_t virtual_size = field(header + 8, 4);
    size_t raw_size = field(header + 16, 4), raw_offset = field(header + 20, 4);
    size_t at = raw_offset + 8;  // after the magic
    while (field(at, 4) != 9) {
      if (field(at, 4) == 0) return L"";
      size_t length = field(at + 8, 8);
      at += 16 + (length + 7) / 8 * 8;
    }
    std::string records = le(9, 8) + le(payload.size(), 8) + payload;
    records += std::string((8 - records.size() % 8) % 8, '\0') + le(0, 16);
    size_t size = at - raw_offset + records.size();
    if (size > raw_size || size > virtual_size) return L"";
    image.replace(at, records.size(), records);
    image.replace(header + 8, 4, le(size, 4));
    std::wstring path = built_program(L"launcher_hostile_altered.exe");
    write_file(path, image);
    return path;
  }
  return L"";
}

// Every file and folder below `path`, relative to it.
void list_tree(const std::wstring& path, const std::wstring& prefix, std::set<std::wstring>& out) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    out.insert(prefix + name);
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      list_tree(path + L"\\" + name, prefix + name + L"\\", out);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

class HostilePayload : public ::testing::Test {
 protected:
  void SetUp() override { clean(); }
  void TearDown() override {
    clean();
    DeleteFileW(built_program(L"launcher_hostile_altered.exe").c_str());
  }
  void clean() {
    remove_tree(base);
    for (const auto& place : escapes) remove_tree(place);
  }
  std::set<std::wstring> tree() {
    std::set<std::wstring> paths;
    list_tree(base, L"", paths);
    return paths;
  }

  std::wstring base = test_target(L"hostile");  // the target directory is base\target
  // Where the climbing names below would land.
  std::wstring escapes[4] = {test_target(L"skorva-escape.txt"), test_target(L"b.txt"),
                             local_app_data() + L"\\skorva-escape.txt", L"C:\\skorva-escape.txt"};
};

// The same payload with a sound second name runs as far as the launch: proof that the launcher
// reads the altered payload. Its first entry is no program, so the launch fails.
TEST_F(HostilePayload, TheAlteredLauncherUnpacksWhatItNowCarries) {
  std::wstring exe = launcher_with_payload(payload_of(
      record(L"app.exe", "not a program") + record(L"sub\\fine.txt", "fine") + le(0, 2)));
  ASSERT_NE(exe, L"") << "the launcher's payload section is too small or missing";
  Finished run = run_program(quote(exe));
  EXPECT_EQ(run.exit_code, 2u);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("Error, couldn't launch child", 0), 0u) << run.err;
  EXPECT_EQ(read_file(base + L"\\target\\sub\\fine.txt"), "fine");
  EXPECT_EQ(tree(), (std::set<std::wstring>{L"target", L"target\\app.exe", L"target\\sub",
                                            L"target\\sub\\fine.txt"}));
}

TEST_F(HostilePayload, NamesThatLeadElsewhereEndWithTheDecodeFailureAndWriteNothingThere) {
  const std::wstring names[] = {
      L"..\\skorva-escape.txt",
      L"..\\..\\skorva-escape.txt",
      L"a\\..\\..\\..\\b.txt",
      L"..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\skorva-escape.txt",
      L"../skorva-escape.txt",
      L"C:\\skorva-escape.txt",
      L"\\skorva-escape.txt",
      L"file.txt:stream",
      L"x.",
      L"name ",
      L"nul.txt",
      L"CON",
      L"sub\\..\\x.txt",
  };
  for (const auto& name : names) {
    SCOPED_TRACE(utf8(name));
    clean();
    std::wstring exe = launcher_with_payload(
        payload_of(record(L"app.exe", "not a program") + record(name, "hostile") + le(0, 2)));
    ASSERT_NE(exe, L"");
    Finished run = run_program(quote(exe));
    EXPECT_EQ(run.exit_code, 2u);
    EXPECT_EQ(run.out, "Error, couldn't decode attached data.\r\n");
    EXPECT_EQ(run.err, "");
    // The first entry was written; nothing else exists in or around the target directory.
    EXPECT_EQ(tree(), (std::set<std::wstring>{L"target", L"target\\app.exe"}));
    for (const auto& place : escapes) EXPECT_FALSE(file_exists(place)) << utf8(place);
  }
}

}  // namespace
