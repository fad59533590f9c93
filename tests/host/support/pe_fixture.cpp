/*
 * Builds a two-section PE32+ image in a string that has its final size and is all zeros from the
 * start, so a field that is not written reads as zero. The fields go in through set_le at offsets
 * taken from the shared constants, and a test can change or read back one field of the result with
 * the same helpers. Neither helper checks bounds or grows the string.
 */
#include "support/pe_fixture.h"

namespace pe_fixture {

// Lowest byte first: 0x20B in 2 bytes becomes 0B 02. The caller keeps at + count within the string
// and count at most 8, since a shift by 64 bits is undefined.
void set_le(std::string& bytes, size_t at, uint64_t value, int count) {
  for (int i = 0; i < count; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint64_t get_le(const std::string& bytes, size_t at, int count) {
  uint64_t value = 0;
  // Goes from the highest byte down, so 0B 02 gives 0x02, then 0x20B. The unsigned cast keeps a
  // byte of 0x80 or more from being sign-extended over the bits above it.
  for (int i = count - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::string image() {
  std::string out(file_size, '\0');
  out[0] = 'M';
  out[1] = 'Z';
  set_le(out, 0x3C, pe_offset, 4);
  // The length is given because the text holds zero bytes; without it the string would end after
  // "PE" and the replacement would shorten the image by two.
  out.replace(pe_offset, 4, std::string("PE\0\0", 4));
  set_le(out, file_header, 0x8664, 2);               // x86-64
  set_le(out, file_header + 2, section_count, 2);
  set_le(out, file_header + 4, 0x5F5E1000, 4);       // a linker's time stamp
  set_le(out, file_header + 16, 240, 2);             // optional header size
  set_le(out, file_header + 18, 0x22, 2);            // executable, large address aware
  size_t o = optional_header;
  set_le(out, o, 0x20B, 2);                          // PE32+
  set_le(out, o + 4, 0x200, 4);                      // SizeOfCode
  set_le(out, o + 8, initialized_data, 4);
  set_le(out, o + 16, 0x1000, 4);                    // entry point
  set_le(out, o + 20, 0x1000, 4);                    // base of code
  set_le(out, o + 24, 0x140000000, 8);               // image base
  set_le(out, o + 32, 0x1000, 4);                    // section alignment
  set_le(out, o + 36, 0x200, 4);                     // file alignment
  set_le(out, o + 40, 4, 2);                         // OS version 4.0
  set_le(out, o + 48, 5, 2);                         // subsystem version 5.2
  set_le(out, o + 50, 2, 2);
  set_le(out, o + 56, size_of_image, 4);
  set_le(out, o + 60, size_of_headers, 4);
  set_le(out, o + 68, 3, 2);                         // console
  set_le(out, o + 70, 0x160, 2);                     // high-entropy VA, dynamic base, NX
  set_le(out, o + 72, 0x968000, 8);                  // stack reserve
  set_le(out, o + 80, 0x1000, 8);                    // stack commit
  set_le(out, o + 108, 16, 4);                       // data directories
  struct Section {
    const char* name;
    uint32_t virtual_size, virtual_address, raw_size, raw_offset, characteristics;
  };
  // The raw data follows the headers without a gap: 0x400 to 0x600, then up to 0x800, the file's
  // size.
  const Section sections[section_count] = {{".text", 0x100, 0x1000, 0x200, 0x400, 0x60000020},
                                           {".data", 0x80, 0x2000, 0x200, 0x600, 0xC0000040}};
  for (size_t i = 0; i < section_count; ++i) {
    size_t at = section_table + 40 * i;
    out.replace(at, std::string(sections[i].name).size(), sections[i].name);
    set_le(out, at + 8, sections[i].virtual_size, 4);
    set_le(out, at + 12, sections[i].virtual_address, 4);
    set_le(out, at + 16, sections[i].raw_size, 4);
    set_le(out, at + 20, sections[i].raw_offset, 4);
    set_le(out, at + 36, sections[i].characteristics, 4);
    for (uint32_t b = 0; b < sections[i].virtual_size; ++b) {
      out[sections[i].raw_offset + b] = static_cast<char>(0x90 + i);
    }
  }
  return out;
}

}  // namespace pe_fixture
