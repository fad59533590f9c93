#include "packer/image/launcher_reader.h"

#include "common/product_data.h"
#include "packer/image/pe_image.h"

namespace packer {

namespace {

// The product data of a built launcher; false for a file that is no executable (a bare payload).
bool read_launcher_data(ByteSpan file, ProductParameters& parameters) {
  if (!looks_like_executable(file.data, file.size)) return false;
  PeImage image;
  try {
    image = read_pe_image(file.data, file.size);
  } catch (const ImageDamaged& damage) {
    throw PayloadDamaged(damage.what());
  }
  const ImageSection* section = find_section(image, product_data::section_name);
  if (section == nullptr) throw NoPayload("an executable without a product data section");
  // The launcher reads VirtualSize bytes from its image; all of them must come from the file.
  if (section->virtual_size > section->raw_size) {
    throw PayloadDamaged("its product data section is larger in memory than in the file");
  }
  if (!read_product_data(file.data + section->raw_offset, section->virtual_size, parameters)) {
    throw PayloadDamaged("its product data section breaks the format");
  }
  return true;
}

}  // namespace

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

bool child_survives_launcher(ByteSpan file) {
  ProductParameters parameters;
  return read_launcher_data(file, parameters) && parameters.child_survives_launcher;
}

bool shows_no_progress_window(ByteSpan file) {
  ProductParameters parameters;
  return read_launcher_data(file, parameters) && parameters.no_progress_window;
}

}  // namespace packer
