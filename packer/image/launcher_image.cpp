/*
 * Builds a finished executable image from a prebuilt launcher by adding two sections behind its
 * last one, the product data and the resources. The launcher is checked first, since the added
 * sections take the address and file position where it ends. Zeros then hold the place of the
 * headers while the launcher's sections, the streamed product data and the resources pass through
 * a sink that keeps a running checksum. Once all sizes are known, finish writes the real headers
 * over the zeros, so it must come last.
 */
#include "packer/image/launcher_image.h"

#include <algorithm>

#include "common/little_endian.h"
#include "common/product_data.h"
#include "packer/image/pe_image.h"

namespace packer {

namespace {

constexpr uint32_t initialized_read_only_data = 0x40000040;  // CNT_INITIALIZED_DATA | MEM_READ

// The added sections start at file offsets that are multiples of the page size, so that a loader
// can map their pages from the file: Wine reads a section at any other offset into memory whole,
// at every start, and the product data section holds the whole payload.
constexpr uint32_t page_size = 4096;

// Worked in 64 bits so that a value near 4 GiB does not wrap before the caller checks it. With
// alignment 4096, 5000 becomes 8192 and 8192 stays; the alignment must not be 0.
uint64_t align_up(uint64_t value, uint32_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

uint32_t get32(const std::string& bytes, size_t at) {
  return static_cast<uint32_t>(read_le(reinterpret_cast<const unsigned char*>(&bytes[at]), 4));
}

void set_le(std::string& bytes, size_t at, uint64_t value, int count) {
  write_le(reinterpret_cast<unsigned char*>(&bytes[at]), value, count);
}

void put_section_header(std::string& bytes, size_t at, const ImageSection& section) {
  std::string name = section.name;
  name.resize(8, '\0');
  bytes.replace(at, 8, name);
  set_le(bytes, at + 8, section.virtual_size, 4);
  set_le(bytes, at + 12, section.virtual_address, 4);
  set_le(bytes, at + 16, section.raw_size, 4);
  set_le(bytes, at + 20, section.raw_offset, 4);
  bytes.replace(at + 24, 12, std::string(12, '\0'));  // no relocations or line numbers
  set_le(bytes, at + 36, section.characteristics, 4);
}

// Where the last section's raw data ends, the sections' address order and what must still be
// free, checked before anything is written.
void check_layout(const PeImage& image, const std::string& launcher) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(launcher.data());
  if (image.sections.empty()) throw ImageDamaged("it has no sections");
  if (image.symbol_table != 0) throw ImageDamaged("it is not stripped (it has a symbol table)");
  // Windows loads no image whose file alignment passes its section alignment or 64 KiB, and the
  // sections added here would not read back through their addresses.
  if (image.file_alignment > image.section_alignment || image.file_alignment > 0x10000) {
    throw ImageDamaged("its file alignment is larger than its section alignment or 64 KiB");
  }
  for (const char* name : {product_data::section_name, ".rsrc"}) {
    if (find_section(image, name) != nullptr) {
      throw ImageDamaged(std::string("it already has a section '") + name + "'");
    }
  }
  if (data_directory(image, bytes, pe::resource_directory) != std::make_pair(0u, 0u)) {
    throw ImageDamaged("it already has resources");
  }
  if (data_directory(image, bytes, pe::certificate_directory) != std::make_pair(0u, 0u)) {
    throw ImageDamaged("it is signed already");
  }
  // finish writes the resource entry of the data directory; in a shorter directory that write
  // would land on whatever follows, such as the section table.
  if (image.rva_count <= pe::resource_directory) {
    throw ImageDamaged("it has no resource data directory");
  }
  uint64_t raw_end = image.size_of_headers;
  uint64_t first_raw = launcher.size();
  uint64_t address_end = 0;
  for (const ImageSection& section : image.sections) {
    // address_end is already rounded up, so this refuses overlaps too: at section alignment
    // 0x1000, a section at 0x1000 of size 0x1234 ends at 0x3000, and a next one at 0x2000 is
    // refused.
    if (section.virtual_address < address_end) {
      throw ImageDamaged("its sections are not in address order");
    }
    address_end = align_up(uint64_t{section.virtual_address} + section.virtual_size,
                           image.section_alignment);
    if (section.raw_size != 0) {
      raw_end = std::max<uint64_t>(raw_end, uint64_t{section.raw_offset} + section.raw_size);
      first_raw = std::min<uint64_t>(first_raw, section.raw_offset);
    }
  }
  // finish puts the product data section at SizeOfImage, which must therefore be the first free
  // address.
  if (address_end != image.size_of_image) {
    throw ImageDamaged("its SizeOfImage does not end at its last section");
  }
  if (raw_end != launcher.size()) {
    throw ImageDamaged("its file does not end with its last section");
  }
  uint64_t table_end = image.section_table + pe::section_header_size * image.sections.size();
  uint64_t needed_end = table_end + 2 * pe::section_header_size;
  // The new headers must fit inside the block that finish rewrites and stay clear of the first
  // section's data. The second test also keeps the loop below within the launcher, as first_raw is
  // at most its size.
  if (needed_end > image.size_of_headers || needed_end > first_raw) {
    throw ImageDamaged("its headers have no room for two more section headers");
  }
  for (uint64_t at = table_end; at < needed_end; ++at) {
    if (launcher[at] != 0) {
      throw ImageDamaged("its headers have no room for two more section headers");
    }
  }
}

}  // namespace

PeImage check_launcher_image(const std::string& launcher) {
  PeImage image =
      read_pe_image(reinterpret_cast<const unsigned char*>(launcher.data()), launcher.size());
  check_layout(image, launcher);
  return image;
}

uint32_t LauncherImageWriter::added_alignment() const {
  return std::max(image_.file_alignment, page_size);
}

void LauncherImageWriter::SummingSink::write(const void* data, size_t size) {
  // The checksum adds 16-bit words, so a byte's weight depends on its file offset; hence the
  // position goes along and moves on afterwards.
  sum_ = add_to_image_sum(sum_, position_, static_cast<const unsigned char*>(data), size);
  out_.write(data, size);
  position_ += size;
}

void LauncherImageWriter::SummingSink::write_at(uint64_t offset, const void* data, size_t size) {
  // Bytes written at first as zeros added nothing to the sum; their final value is added now.
  sum_ = add_to_image_sum(sum_, offset, static_cast<const unsigned char*>(data), size);
  out_.write_at(offset, data, size);
}

LauncherImageWriter::LauncherImageWriter(const std::string& launcher, PatchableSink& out)
    : launcher_(launcher), image_(check_launcher_image(launcher)), out_(out), summed_(out) {
  // check_layout has shown that the headers end within the launcher, so the subtraction below
  // cannot wrap. The zeros advance the position, which keeps it equal to the file offset, and
  // after the padding it stands where the product data begins.
  const std::string held_back(image_.size_of_headers, '\0');
  summed_.write(held_back.data(), held_back.size());
  summed_.write(launcher.data() + held_back.size(), launcher.size() - held_back.size());
  const std::string padding(align_up(launcher.size(), added_alignment()) - launcher.size(), '\0');
  summed_.write(padding.data(), padding.size());
}

void LauncherImageWriter::finish(const std::vector<Resource>& resources, uint32_t time_stamp,
                                 bool windowed) {
  ImageSection data{product_data::section_name, 0, 0, 0, 0, initialized_read_only_data};
  data.raw_offset = static_cast<uint32_t>(align_up(launcher_.size(), added_alignment()));
  // Whatever was written through the sink since the constructor is the product data. A launcher of
  // 10000 bytes at alignment 4096 puts it at 12288; 5000 bytes of it then end at 17288 and take up
  // 8192 in the file.
  uint64_t data_size = summed_.position() - data.raw_offset;
  if (data.raw_offset + align_up(data_size, added_alignment()) > UINT32_MAX) {
    throw ImageDamaged("the product does not fit a 4 GiB image");
  }
  data.virtual_address = image_.size_of_image;
  data.virtual_size = static_cast<uint32_t>(data_size);
  data.raw_size = static_cast<uint32_t>(align_up(data_size, added_alignment()));

  ImageSection rsrc{".rsrc", 0, 0, 0, 0, initialized_read_only_data};
  // A prebuilt launcher whose addresses already end near 4 GiB leaves no room even for small data.
  uint64_t rsrc_address =
      align_up(uint64_t{data.virtual_address} + data.virtual_size, image_.section_alignment);
  if (rsrc_address > UINT32_MAX) throw ImageDamaged("the product does not fit a 4 GiB image");
  rsrc.virtual_address = static_cast<uint32_t>(rsrc_address);
  // Resource entries hold addresses within the image, so the section's address must be settled
  // before its bytes are made.
  std::string resource_bytes = resource_section(resources, rsrc.virtual_address);
  rsrc.virtual_size = static_cast<uint32_t>(resource_bytes.size());
  rsrc.raw_offset = data.raw_offset + data.raw_size;
  // The last section needs the ordinary file alignment alone, as nothing follows it.
  rsrc.raw_size = static_cast<uint32_t>(align_up(resource_bytes.size(), image_.file_alignment));
  uint64_t image_end =
      align_up(uint64_t{rsrc.virtual_address} + rsrc.virtual_size, image_.section_alignment);
  if (image_end > UINT32_MAX || uint64_t{rsrc.raw_offset} + rsrc.raw_size > UINT32_MAX) {
    throw ImageDamaged("the product does not fit a 4 GiB image");
  }
  uint64_t file_size = uint64_t{rsrc.raw_offset} + rsrc.raw_size;
  resource_bytes.resize(rsrc.raw_size, '\0');
  // Fills the product data up to its raw size: with data ending at 17288 and resources starting at
  // 20480, 3192 zeros.
  std::string data_padding(rsrc.raw_offset - summed_.position(), '\0');
  summed_.write(data_padding.data(), data_padding.size());
  summed_.write(resource_bytes.data(), resource_bytes.size());

  std::string headers = launcher_.substr(0, image_.size_of_headers);
  size_t table_end = image_.section_table + pe::section_header_size * image_.sections.size();
  put_section_header(headers, table_end, data);
  put_section_header(headers, table_end + pe::section_header_size, rsrc);
  set_le(headers, image_.file_header + 2, image_.sections.size() + 2, 2);
  set_le(headers, image_.file_header + 4, time_stamp, 4);
  size_t optional = image_.optional_header;
  uint32_t initialized = get32(headers, optional + pe::optional_size_of_initialized_data);
  set_le(headers, optional + pe::optional_size_of_initialized_data,
         uint64_t{initialized} + data.raw_size + rsrc.raw_size, 4);
  set_le(headers, optional + pe::optional_size_of_image, image_end, 4);
  size_t resource_entry = optional + pe::optional_directories + 8 * pe::resource_directory;
  set_le(headers, resource_entry, rsrc.virtual_address, 4);
  set_le(headers, resource_entry + 4, rsrc.virtual_size, 4);
  if (windowed) set_le(headers, optional + pe::optional_subsystem, pe::subsystem_windows_gui, 2);
  // The checksum is computed over headers whose checksum field is zero, then stored in that field.
  set_le(headers, optional + pe::optional_checksum, 0, 4);
  uint64_t sum = add_to_image_sum(summed_.sum(), 0,
                                  reinterpret_cast<const unsigned char*>(headers.data()),
                                  headers.size());
  set_le(headers, optional + pe::optional_checksum, image_checksum_from_sum(sum, file_size), 4);
  // Goes to out_ and not through summed_, as the headers are already in the sum just stored.
  out_.write_at(0, headers.data(), headers.size());
}

std::string write_launcher_image(const std::string& launcher, const std::string& product_data,
                                 const std::vector<Resource>& resources, uint32_t time_stamp,
                                 bool windowed) {
  // The same image built in memory, in the order the writer needs: constructor, product data,
  // finish.
  std::string out;
  MemorySink sink(out);
  LauncherImageWriter image(launcher, sink);
  image.section().write(product_data.data(), product_data.size());
  image.finish(resources, time_stamp, windowed);
  return out;
}

}  // namespace packer
