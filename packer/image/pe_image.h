// Reads the headers and section table of a 64-bit Windows executable image from its file bytes:
// the part that `skorva-pack list` and `skorva-pack build` share. Every offset is checked against
// the file by subtraction, so that no field can make it wrap or reach past the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace packer {

struct ImageDamaged : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ImageSection {
  std::string name;  // up to 8 characters, without the zero padding
  uint32_t virtual_size;
  uint32_t virtual_address;
  uint32_t raw_size;
  uint32_t raw_offset;
  uint32_t characteristics;
};

namespace pe {
// The DOS header, and where it keeps the offset of "PE\0\0", which the file header follows.
inline constexpr size_t dos_header_size = 64;
inline constexpr size_t signature_pointer = 0x3C;
inline constexpr size_t signature_size = 4;
// Offsets within the file header and within the optional header of PE32+.
inline constexpr size_t file_header_size = 20;
inline constexpr size_t file_section_count = 2;
inline constexpr size_t file_optional_size = 16;
inline constexpr size_t file_characteristics = 18;
inline constexpr uint16_t characteristic_executable = 0x0002;
inline constexpr uint16_t characteristic_dll = 0x2000;
inline constexpr size_t section_header_size = 40;
inline constexpr size_t optional_size_of_initialized_data = 8;
inline constexpr size_t optional_section_alignment = 32;
inline constexpr size_t optional_file_alignment = 36;
inline constexpr size_t optional_size_of_image = 56;
inline constexpr size_t optional_size_of_headers = 60;
inline constexpr size_t optional_checksum = 64;
inline constexpr size_t optional_subsystem = 68;
inline constexpr size_t optional_rva_count = 108;
inline constexpr size_t optional_directories = 112;
inline constexpr uint16_t machine_amd64 = 0x8664;
inline constexpr uint16_t magic_pe32 = 0x10B;
inline constexpr uint16_t magic_pe32_plus = 0x20B;
inline constexpr uint16_t subsystem_windows_gui = 2;
inline constexpr int resource_directory = 2;
inline constexpr int certificate_directory = 4;
}  // namespace pe

struct PeImage {
  size_t file_header;      // offset of the file header, just after "PE\0\0"
  size_t optional_header;  // offset of the optional header
  size_t optional_size;    // its size as the file header gives it
  size_t section_table;    // offset of the first section header
  uint32_t time_stamp;
  uint32_t section_alignment;
  uint32_t file_alignment;
  uint32_t size_of_headers;
  uint32_t size_of_image;
  uint32_t rva_count;         // data directories present
  uint32_t symbol_table;      // file offset of a COFF symbol table; 0 in a stripped image
  std::vector<ImageSection> sections;
};

// True when `bytes` start like an executable image ("MZ"), whatever follows.
bool looks_like_executable(const unsigned char* bytes, size_t size);

// The image's headers and section table. Throws ImageDamaged with a short reason when the file is
// not a PE32+ image for x86-64, or when its headers, section table or any section's raw data
// reach past the end of the file.
PeImage read_pe_image(const unsigned char* bytes, size_t size);

// The section called `name`, or nullptr.
const ImageSection* find_section(const PeImage& image, const std::string& name);

// A data directory's address and size (both 0 beyond the directories present).
std::pair<uint32_t, uint32_t> data_directory(const PeImage& image, const unsigned char* bytes,
                                             int index);

// The checksum field's value as a linker sets it: the file's 16-bit little-endian words summed
// with end-around carry (the checksum field itself taken as zero), plus the file's length.
uint32_t image_checksum(const unsigned char* bytes, size_t size, size_t checksum_offset);

// The same checksum summed piece by piece as the bytes of a file go out, in any order, each byte
// once with its final value (the checksum field as zero): `sum` plus the 16-bit little-endian
// words that `size` bytes at file offset `offset` contribute, their carries not yet folded.
uint64_t add_to_image_sum(uint64_t sum, uint64_t offset, const unsigned char* bytes, size_t size);
// The checksum field's value from the sum over a whole file of `file_size` bytes.
uint32_t image_checksum_from_sum(uint64_t sum, uint64_t file_size);

}  // namespace packer
