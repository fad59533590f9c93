// Launchers whose payload was altered after they were built: hand-made entry streams in a zstd
// frame, put as the payload record into the product data section of a copy of
// launcher_hostile.exe. They carry what the packer would refuse.
#pragma once

#include <cstdint>
#include <string>

std::string le(uint64_t value, int bytes);  // little-endian, `bytes` long
// One entry: name, size, checksum and contents.
std::string entry_record(const std::wstring& name, const std::string& contents);
// The entry stream (end marker included) in a payload of a frame of raw blocks. Small streams
// only: one block holds at most 128 KiB.
std::string payload_of(const std::string& stream);
// The unsigned little-endian field of `bytes` bytes at `at` of a launcher image.
uint64_t image_field(const std::string& image, size_t at, int bytes);
// Where the product data record with `tag` starts in a launcher image, `section_header` set to
// the offset of its section's header; std::string::npos without that section or record.
size_t product_record_offset(const std::string& image, uint32_t tag, size_t& section_header);
// A copy of the built launcher `source` (by default launcher_hostile.exe, target directory
// {CACHE_DIR}\SkorvaTests\hostile\target) whose product data section carries `payload`; "" when
// the section is missing or too small. The copy is built_program("<source's stem>_altered.exe").
std::wstring launcher_with_payload(const std::string& payload,
                                   const std::wstring& source = L"launcher_hostile.exe");
