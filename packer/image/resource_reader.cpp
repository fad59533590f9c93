/*
 * Finds the icon group and the manifest of an executable image by walking its resource directory.
 * read_launcher_resources parses the headers, then ResourceDirectory locates the directory through
 * the section table and descends from type to name to language to a data entry. Offsets inside the
 * directory go through bytes(), image addresses through at_address(), and both throw
 * PayloadDamaged when the range does not fit.
 */
#include "packer/image/resource_reader.h"

#include "common/byte_cursor.h"
#include "common/little_endian.h"
#include "packer/image/pe_image.h"
#include "packer/image/resources.h"

namespace packer {

namespace {

// Set in an entry's offset field when the rest of it is the offset of another directory; clear
// when it leads to a data entry.
constexpr uint32_t subdirectory = 0x80000000;

class ResourceDirectory {
 public:
  ResourceDirectory(ByteSpan file, const PeImage& image) : file_(file), image_(image) {
    auto [rva, size] = data_directory(image, file.data, pe::resource_directory);
    size_ = size;
    // With address and size both zero base_ stays null, so present() has to be asked before any
    // lookup.
    if (rva != 0 || size != 0) base_ = at_address(rva, size);
  }

  bool present() const { return base_ != nullptr; }

  // The bytes of the first resource of `type` (first name, first language), or an empty span.
  ByteSpan first_of_type(uint32_t type) const {
    uint32_t names = 0, languages = 0, entry = 0;
    if (!find(0, &type, names) || !(names & subdirectory)) return {nullptr, 0};
    if (!find(names & ~subdirectory, nullptr, languages) || !(languages & subdirectory)) {
      throw PayloadDamaged("its resource directory has no language level below a name");
    }
    if (!find(languages & ~subdirectory, nullptr, entry) || (entry & subdirectory)) {
      throw PayloadDamaged("its resource directory has no data entry below a language");
    }
    // A data entry starts with an image address and a size. The address is not relative to the
    // directory, hence at_address() instead of bytes().
    const unsigned char* data_entry = bytes(entry, 16);
    uint32_t data_size = static_cast<uint32_t>(read_le(data_entry + 4, 4));
    return {at_address(static_cast<uint32_t>(read_le(data_entry, 4)), data_size), data_size};
  }

 private:
  // `count` bytes at `offset` within the directory.
  const unsigned char* bytes(uint32_t offset, uint32_t count) const {
    const unsigned char* found = bytes_within(base_, size_, offset, count);
    if (found == nullptr) throw PayloadDamaged("its resource directory points past its own end");
    return found;
  }

  // The entry of the directory at `offset` whose id is `*id` (the first entry when `id` is null):
  // its offset field in `found`. False when there is none.
  bool find(uint32_t offset, const uint32_t* id, uint32_t& found) const {
    const unsigned char* header = bytes(offset, 16);
    uint32_t count = static_cast<uint32_t>(read_le(header + 12, 2) + read_le(header + 14, 2));
    // Two 16-bit counts add up to at most 131070, so 8 * count stays far below the 32-bit limit.
    const unsigned char* entries = bytes(offset + 16, 8 * count);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t name = static_cast<uint32_t>(read_le(entries + 8 * i, 4));
      if (id != nullptr && name != *id) continue;
      found = static_cast<uint32_t>(read_le(entries + 8 * i + 4, 4));
      return true;
    }
    return false;
  }

  // The file bytes of `size` bytes at the image address `rva`, within one section's raw data.
  const unsigned char* at_address(uint32_t rva, uint32_t size) const {
    for (const ImageSection& section : image_.sections) {
      if (rva < section.virtual_address) continue;
      uint32_t into = rva - section.virtual_address;
      // Testing `into` first keeps the subtraction from wrapping. With raw_size 0x200 and `into`
      // 0x1F0, a size up to 0x10 passes.
      if (into > section.raw_size || size > section.raw_size - into) continue;
      return file_.data + section.raw_offset + into;
    }
    throw PayloadDamaged("its resources lie outside the image's sections");
  }

  ByteSpan file_;
  const PeImage& image_;
  const unsigned char* base_ = nullptr;
  uint32_t size_ = 0;
};

}  // namespace

LauncherResources read_launcher_resources(ByteSpan file) {
  PeImage image;
  try {
    image = read_pe_image(file.data, file.size);
  } catch (const ImageDamaged& damage) {
    throw PayloadDamaged(damage.what());
  }
  LauncherResources resources;
  ResourceDirectory directory(file, image);
  if (!directory.present()) return resources;
  ByteSpan group = directory.first_of_type(resource_type::group_icon);
  if (group.data != nullptr) {
    constexpr size_t header_size = 6, entry_size = 14;
    // A group shorter than its header gets count 0 so that bytes 4 and 5 are not read; the next
    // test then refuses it.
    size_t count = group.size >= header_size ? read_le(group.data + 4, 2) : 0;
    // Dividing gives the whole entries that fit: a group of 34 bytes has room for (34 - 6) / 14 =
    // 2.
    if (group.size < header_size || count > (group.size - header_size) / entry_size) {
      throw PayloadDamaged("its icon group is cut short");
    }
    for (size_t i = 0; i < count; ++i) {
      const unsigned char* entry = group.data + header_size + entry_size * i;
      resources.icon.push_back({entry[0] == 0 ? 256u : entry[0], entry[1] == 0 ? 256u : entry[1],
                                static_cast<uint32_t>(read_le(entry + 6, 2))});
    }
  }
  ByteSpan manifest = directory.first_of_type(resource_type::manifest);
  if (manifest.data != nullptr) {
    resources.has_manifest = true;
    resources.manifest.assign(reinterpret_cast<const char*>(manifest.data), manifest.size);
  }
  return resources;
}

}  // namespace packer
