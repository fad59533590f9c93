// The smallest files that the packer takes, or refuses, as a child program: a DOS header that
// points at a PE header, then the given tail (which makes files of different contents).
#pragma once

#include <cstdint>
#include <string>

struct ProgramHeader {
  uint16_t machine = 0x8664;          // x86-64
  uint16_t characteristics = 0x0022;  // an executable image, large-address aware
  uint16_t magic = 0x20B;             // PE32+
  uint16_t optional_size = 240;       // the optional header's size as the file header gives it
  uint32_t pe_offset = 64;            // where the DOS header says the PE header is
  const char* signature = "PE";       // followed by two zero bytes
};

std::string program_bytes(const std::string& tail = "", const ProgramHeader& header = {});
