/*
 * Decodes a PE32+ image's headers and computes its checksum. read_pe_image goes from the DOS
 * header to the signature, file header, optional header and section table, and proves that each
 * range lies in the file before reading it, so the order of its checks matters. find_section and
 * data_directory then work on the PeImage it returns. The checksum comes either from
 * image_checksum over a whole file in memory or from add_to_image_sum piece by piece; both end in
 * image_checksum_from_sum, so they agree.
 */
#include "packer/image/pe_image.h"

#include <cstring>

#include "common/byte_cursor.h"
#include "common/little_endian.h"

namespace packer {

namespace {

// `count` bytes at `offset` lie within the file.
bool within(const unsigned char* bytes, size_t size, uint64_t offset, uint64_t count) {
  return bytes_within(bytes, size, offset, count) != nullptr;
}

// Clearing the lowest set bit leaves zero for a power of two: 8 & 7 is 0, but 12 & 11 is 8. Zero
// would pass that test and is excluded first.
bool power_of_two(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

}  // namespace

bool looks_like_executable(const unsigned char* bytes, size_t size) {
  return size >= 2 && bytes[0] == 'M' && bytes[1] == 'Z';
}

PeImage read_pe_image(const unsigned char* bytes, size_t size) {
  if (!looks_like_executable(bytes, size)) throw ImageDamaged("not an executable image");
  if (!within(bytes, size, pe::signature_pointer, 4)) {
    throw ImageDamaged("its headers are cut short");
  }
  // Held in 64 bits, so that adding header sizes to a 32-bit field cannot wrap.
  uint64_t signature = read_le(bytes + pe::signature_pointer, 4);
  if (!within(bytes, size, signature, pe::signature_size + pe::file_header_size)) {
    throw ImageDamaged("its headers are cut short");
  }
  if (std::memcmp(bytes + signature, "PE\0\0", 4) != 0) throw ImageDamaged("not a PE image");
  PeImage image{};
  image.file_header = static_cast<size_t>(signature + pe::signature_size);
  const unsigned char* file_header = bytes + image.file_header;
  if (read_le(file_header, 2) != pe::machine_amd64) throw ImageDamaged("not an x86-64 image");
  uint64_t section_count = read_le(file_header + pe::file_section_count, 2);
  image.time_stamp = static_cast<uint32_t>(read_le(file_header + 4, 4));
  image.symbol_table = static_cast<uint32_t>(read_le(file_header + 8, 4));
  image.optional_size = static_cast<size_t>(read_le(file_header + pe::file_optional_size, 2));
  image.optional_header = image.file_header + pe::file_header_size;
  if (!within(bytes, size, image.optional_header, image.optional_size)) {
    throw ImageDamaged("its headers are cut short");
  }
  const unsigned char* optional = bytes + image.optional_header;
  // The size is tested first because the magic itself takes two bytes.
  if (image.optional_size < 2 || read_le(optional, 2) != pe::magic_pe32_plus) {
    throw ImageDamaged("not a PE32+ (64-bit) image");
  }
  // This covers the fixed fields read below: the last of them, the directory count at 112 - 4 =
  // 108, ends where the directories begin.
  if (image.optional_size < pe::optional_directories) {
    throw ImageDamaged("its optional header is too short");
  }
  image.section_alignment = static_cast<uint32_t>(read_le(optional + pe::optional_section_alignment, 4));
  image.file_alignment = static_cast<uint32_t>(read_le(optional + pe::optional_file_alignment, 4));
  image.size_of_image = static_cast<uint32_t>(read_le(optional + pe::optional_size_of_image, 4));
  image.size_of_headers = static_cast<uint32_t>(read_le(optional + pe::optional_size_of_headers, 4));
  image.rva_count = static_cast<uint32_t>(read_le(optional + pe::optional_rva_count, 4));
  if (!power_of_two(image.section_alignment) || !power_of_two(image.file_alignment)) {
    throw ImageDamaged("its alignments are not powers of two");
  }
  // The subtraction cannot wrap after the check above. With 16 directories the optional header
  // must have at least 112 + 128 = 240 bytes.
  if (image.rva_count > 16 ||
      image.optional_size - pe::optional_directories < uint64_t{8} * image.rva_count) {
    throw ImageDamaged("its data directories do not fit its optional header");
  }
  // The table's place follows from the size given in the file header, not from the number of
  // directories.
  image.section_table = image.optional_header + image.optional_size;
  if (!within(bytes, size, image.section_table, pe::section_header_size * section_count)) {
    throw ImageDamaged("its section table is cut short");
  }
  for (uint64_t i = 0; i < section_count; ++i) {
    const unsigned char* header = bytes + image.section_table + pe::section_header_size * i;
    ImageSection section;
    // A name of 8 characters fills its field with no zero after it, so the search for the end is
    // bounded.
    section.name.assign(reinterpret_cast<const char*>(header), strnlen(reinterpret_cast<const char*>(header), 8));
    section.virtual_size = static_cast<uint32_t>(read_le(header + 8, 4));
    section.virtual_address = static_cast<uint32_t>(read_le(header + 12, 4));
    section.raw_size = static_cast<uint32_t>(read_le(header + 16, 4));
    section.raw_offset = static_cast<uint32_t>(read_le(header + 20, 4));
    section.characteristics = static_cast<uint32_t>(read_le(header + 36, 4));
    // A section without raw data takes nothing from the file, so its offset is not checked.
    if (section.raw_size != 0 && !within(bytes, size, section.raw_offset, section.raw_size)) {
      throw ImageDamaged("section '" + section.name + "' reaches past the end of the file");
    }
    image.sections.push_back(section);
  }
  return image;
}

// The first match wins when names repeat. The pointer goes into `image.sections` and is valid as
// long as that vector is unchanged.
const ImageSection* find_section(const PeImage& image, const std::string& name) {
  for (const ImageSection& section : image.sections) {
    if (section.name == name) return &section;
  }
  return nullptr;
}

// `bytes` must be the file that `image` was read from, since its offsets are used here without
// another check. Index 2 reads the 8 bytes at 112 + 16 = 128 in the optional header.
std::pair<uint32_t, uint32_t> data_directory(const PeImage& image, const unsigned char* bytes,
                                             int index) {
  if (index < 0 || static_cast<uint32_t>(index) >= image.rva_count) return {0, 0};
  const unsigned char* entry = bytes + image.optional_header + pe::optional_directories + 8 * index;
  return {static_cast<uint32_t>(read_le(entry, 4)), static_cast<uint32_t>(read_le(entry + 4, 4))};
}

uint32_t image_checksum(const unsigned char* bytes, size_t size, size_t checksum_offset) {
  auto byte_at = [&](size_t at) -> uint64_t {
    bool in_field = at >= checksum_offset && at - checksum_offset < 4;
    return at < size && !in_field ? bytes[at] : 0;
  };
  // Ones' complement addition: the end-around carries may be folded in at the end instead of
  // after every word, which gives the same sum; a 64-bit total cannot overflow here.
  uint64_t sum = 0;
  size_t whole = size & ~size_t{1};
  size_t field_start = checksum_offset & ~size_t{1};
  // For a field at 216 the range is 216 to 220, which takes in the word at 220 as well; byte_at
  // returns that word's bytes unchanged, so the sum is right. An odd offset needs all three words.
  size_t field_end = checksum_offset + 4 + 1;  // the words that hold any byte of the field
  for (size_t at = 0; at < whole; at += 2) {
    if (at >= field_start && at < field_end) {
      sum += byte_at(at) | byte_at(at + 1) << 8;
    } else {
      sum += bytes[at] | uint64_t{bytes[at + 1]} << 8;
    }
  }
  // An odd last byte counts as the low byte of a word whose high byte is zero.
  if (whole < size) sum += byte_at(whole);
  return image_checksum_from_sum(sum, size);
}

// The parity of `offset` decides which half of a word a byte belongs to, so pieces may be split
// anywhere: 0x34 at offset 0 and 0x12 at offset 1 add 0x34 + 0x1200, the same 0x1234 as one word.
uint64_t add_to_image_sum(uint64_t sum, uint64_t offset, const unsigned char* bytes, size_t size) {
  size_t at = 0;
  if (size > 0 && offset % 2 == 1) sum += uint64_t{bytes[at++]} << 8;  // a word's high byte
  for (; at + 1 < size; at += 2) sum += bytes[at] | uint64_t{bytes[at + 1]} << 8;
  if (at < size) sum += bytes[at];  // a word's low byte, its high byte still to come
  return sum;
}

// Folding repeats because a fold can carry again: 0x2FFFF gives 0x10001, then 2. The length is
// added after folding, so the result can exceed 16 bits.
uint32_t image_checksum_from_sum(uint64_t sum, uint64_t file_size) {
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum + file_size);
}

}  // namespace packer
