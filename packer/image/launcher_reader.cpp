/*
 * Finds the product data inside a built launcher's file bytes and hands out views of it.
 * read_launcher_data does the work for the others: it parses the PE headers, looks the section up
 * by name and has read_product_data fill a ProductParameters. find_payload, find_entry_index and
 * launcher_owner_line run it afresh on each call and take its false result as a bare payload,
 * while launcher_templates works on parameters already read. The spans returned point into the
 * caller's bytes, which must outlive them.
 */
#include "packer/image/launcher_reader.h"

#include "common/folder_marker.h"
#include "common/product_data.h"
#include "packer/host/names.h"
#include "packer/image/pe_image.h"

namespace packer {

bool read_launcher_data(ByteSpan file, ProductParameters& parameters) {
  if (!looks_like_executable(file.data, file.size)) return false;
  PeImage image;
  try {
    image = read_pe_image(file.data, file.size);
  } catch (const ImageDamaged& damage) {
    // Rethrown with the same reason, so that callers meet one exception type for damage to the
    // image and to the section.
    throw PayloadDamaged(damage.what());
  }
  const ImageSection* section = find_section(image, product_data::section_name);
  if (section == nullptr) throw NoPayload("an executable without a product data section");
  // The launcher reads VirtualSize bytes from its image; all of them must come from the file.
  if (section->virtual_size > section->raw_size) {
    throw PayloadDamaged("its product data section is larger in memory than in the file");
  }
  // The length is VirtualSize, not the raw size, so the file alignment's padding is not parsed as
  // data.
  if (!read_product_data(file.data + section->raw_offset, section->virtual_size, parameters)) {
    throw PayloadDamaged("its product data section breaks the format");
  }
  return true;
}

ByteSpan find_payload(ByteSpan file) {
  ProductParameters parameters;
  if (!read_launcher_data(file, parameters)) return file;
  return {parameters.payload, static_cast<size_t>(parameters.payload_size)};
}

ByteSpan find_entry_index(ByteSpan file) {
  ProductParameters parameters;
  if (!read_launcher_data(file, parameters)) return {nullptr, 0};
  return {parameters.entry_index, static_cast<size_t>(parameters.entry_index_size)};
}

std::vector<std::string> launcher_templates(const ProductParameters& parameters) {
  std::vector<std::string> templates;
  templates.push_back(utf16_to_utf8(parameters.target_template));
  const char16_t* text = parameters.fallback_templates;
  for (uint32_t i = 0; i < parameters.fallback_template_count; ++i) {
    // The fallbacks lie back to back, each ended by a zero unit: after u"ab" the next one starts 3
    // units on.
    std::u16string fallback = text;
    templates.push_back(utf16_to_utf8(fallback));
    text += fallback.size() + 1;
  }
  return templates;
}

std::string launcher_owner_line(ByteSpan file) {
  ProductParameters parameters;
  if (!read_launcher_data(file, parameters)) return "";
  std::u16string company = parameters.company, product = parameters.product;
  char line[folder_owner_line_length];
  // The line is taken by its array size, not as a zero-terminated string.
  folder_owner_line(
      folder_owner_hash(company.data(), company.size(), product.data(), product.size()), line);
  return std::string(line, sizeof line);
}

}  // namespace packer
