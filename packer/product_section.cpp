/*
 * Serialises product records into one byte string: the magic, the records, then an empty end
 * record. product_section passes each through put_record; text_record prepares the bytes of a text
 * beforehand.
 */
#include "packer/product_section.h"

#include <stdexcept>

#include "launcher/product_data.h"
#include "packer/directory_packer.h"
#include "packer/names.h"

namespace packer {

namespace {

// Writes the lowest byte first: 0x0102 in two bytes gives 02 01.
void put_le(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void put_record(std::string& out, uint32_t tag, std::string_view bytes) {
  put_le(out, tag, 4);
  put_le(out, 0, 4);
  // The length excludes the padding.
  put_le(out, bytes.size(), 8);
  out += bytes;
  // The outer remainder avoids a needless full block: at size 21 three zeros follow, at 24 none.
  out.append((product_data::record_alignment - out.size() % product_data::record_alignment) %
                 product_data::record_alignment,
             '\0');
}

}  // namespace

std::string product_section(const std::vector<ProductRecord>& records) {
  // An upper bound that only spares reallocations.
  size_t size = product_data::magic_size + product_data::record_header_size;
  for (const ProductRecord& record : records) {
    size += product_data::record_header_size + record.bytes.size() + product_data::record_alignment;
  }
  std::string out;
  out.reserve(size);
  out.assign(reinterpret_cast<const char*>(product_data::magic), product_data::magic_size);
  for (const ProductRecord& record : records) put_record(out, record.tag, record.bytes);
  put_record(out, product_data::end, {});
  return out;
}

std::string text_record(const std::string& what, const std::string& text) {
  std::u16string units;
  try {
    units = utf8_to_utf16(text);
  } catch (const std::invalid_argument&) {
    throw PackError(what + " is not UTF-8");
  }
  std::string out;
  for (char16_t unit : units) {
    // An inner zero would look like the terminator.
    if (unit == 0) throw PackError(what + " holds a zero character");
    put_le(out, unit, 2);
  }
  put_le(out, 0, 2);
  return out;
}

}  // namespace packer
