// A small PE32+ image shaped like the prebuilt launcher the linker writes (headers with room to
// spare, .text and .data, nothing after the last section), and where its fields are, so that a
// test can damage one field at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pe_fixture {

inline constexpr size_t pe_offset = 0x80;
inline constexpr size_t file_header = pe_offset + 4;
inline constexpr size_t optional_header = file_header + 20;
inline constexpr size_t section_table = optional_header + 240;
inline constexpr size_t section_count = 2;
inline constexpr uint32_t size_of_headers = 0x400;
inline constexpr uint32_t size_of_image = 0x3000;
inline constexpr uint32_t initialized_data = 0x200;
inline constexpr size_t file_size = 0x800;

std::string image();

void set_le(std::string& bytes, size_t at, uint64_t value, int count);
uint64_t get_le(const std::string& bytes, size_t at, int count);

}  // namespace pe_fixture
