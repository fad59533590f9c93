// Writes the product data section (launcher/product_data.h): the product's texts, its payload and
// whatever other records a product carries, for a copy of the prebuilt launcher.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace packer {

struct ProductRecord {
  uint32_t tag;
  std::string_view bytes;  // kept alive by the caller until the section is written
};

// The magic, every record in the order given (each padded to a multiple of 8), the end record.
std::string product_section(const std::vector<ProductRecord>& records);

// A UTF-8 text as a text record's bytes: UTF-16LE with one terminating zero unit. Throws PackError
// naming `what` for text that is not UTF-8 or that holds a zero character.
std::string text_record(const std::string& what, const std::string& text);

}  // namespace packer
