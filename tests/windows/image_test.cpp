// The launcher image as Windows loads it: the prebuilt launcher alone, launchers whose product data
// section is damaged, and the headers' checksum as the system's own image helper computes it.
#include <gtest/gtest.h>

#include <windows.h>
#include <imagehlp.h>

#include <cstring>

#include "support/launchers.h"

namespace {

const char header_failure[] = "Error, couldn't find attached data header.\r\n";

uint32_t get32(const std::string& bytes, size_t at) {
  uint32_t value;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

// File offsets of the section header and the raw data of the section called `name`.
std::pair<size_t, size_t> find_section(const std::string& image, const char* name) {
  size_t pe = get32(image, 0x3C);
  size_t count = static_cast<unsigned char>(image[pe + 6]) | image[pe + 7] << 8;
  size_t optional_size = static_cast<unsigned char>(image[pe + 20]) | image[pe + 21] << 8;
  size_t table = pe + 24 + optional_size;
  for (size_t i = 0; i < count; ++i) {
    size_t header = table + 40 * i;
    if (std::strncmp(image.data() + header, name, 8) == 0) {
      return {header, get32(image, header + 20)};
    }
  }
  return {0, 0};
}

std::wstring prebuilt_launcher() {
  return directory_of_driver() + L"\\..\\..\\pack\\skorva-kit\\launcher.exe";
}

TEST(LauncherImage, ThePrebuiltLauncherAloneEndsWithTheHeaderFailure) {
  ASSERT_TRUE(file_exists(prebuilt_launcher()));
  Finished run = run_program(quote(prebuilt_launcher()));
  EXPECT_EQ(run.exit_code, 2u);
  EXPECT_EQ(run.out, header_failure);
  EXPECT_EQ(run.err, "");
}

TEST(LauncherImage, ADamagedProductDataSectionEndsWithTheHeaderFailure) {
  const std::string original = read_file(built_program(L"launcher_basic.exe"));
  auto [header, data] = find_section(original, ".skorva");
  ASSERT_NE(header, 0u);
  ASSERT_EQ(original.compare(data, 6, "SKORVA"), 0);
  struct Damage {
    const wchar_t* name;
    size_t at;  // from the section's first byte, or from its header for the name
    std::string bytes;
    bool in_header;
  };
  const Damage damages[] = {
      {L"magic", 0, "X", false},
      {L"unknown_tag", 8, std::string("\x0a", 1), false},
      {L"template_missing", 8, std::string("\x02", 1), false},  // company twice instead
      {L"length_past_the_section", 16, std::string(7, '\xff'), false},
      {L"section_renamed", 0, ".skorvb", true},
  };
  remove_tree(test_target(L"basic"));
  for (const Damage& damage : damages) {
    SCOPED_TRACE(utf8(damage.name));
    std::string image = original;
    image.replace((damage.in_header ? header : data) + damage.at, damage.bytes.size(), damage.bytes);
    std::wstring path = directory_of_driver() + L"\\damaged_" + damage.name + L".exe";
    write_file(path, image);
    Finished run = run_program(quote(path));
    EXPECT_EQ(run.exit_code, 2u);
    EXPECT_EQ(run.out, header_failure);
    EXPECT_EQ(run.err, "");
    DeleteFileW(path.c_str());
  }
  EXPECT_FALSE(file_exists(test_target(L"basic"))) << "a damaged launcher unpacked";
}

TEST(LauncherImage, TheChecksumFieldIsTheOneTheImageHelperComputes) {
  for (const wchar_t* name : {L"launcher_basic.exe", L"launcher_deep_long_name.exe"}) {
    SCOPED_TRACE(utf8(name));
    DWORD in_header = 0, computed = 0;
    std::wstring path = built_program(name);
    ASSERT_EQ(MapFileAndCheckSumW(path.c_str(), &in_header, &computed), CHECKSUM_SUCCESS);
    EXPECT_NE(in_header, 0u);
    EXPECT_EQ(in_header, computed);
  }
}

}  // namespace
