// The fuzz input is an executable image, read the two ways skorva-pack reads one: as a built
// launcher whose payload `list` looks for, and as a prebuilt launcher that `build` adds its two
// sections to. Neither may read outside the input; whatever `build` accepts, it must turn into an
// image that reads back with the product data and resources it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>

#include "common/product_data.h"
#include "packer/image/launcher_image.h"
#include "packer/image/manifest.h"
#include "packer/image/pe_image.h"
#include "packer/image/product_section.h"
#include "packer/image/resource_reader.h"
#include "packer/image/resources.h"
#include "packer/payload/lister.h"
#include "payload/entry_name.h"

namespace {

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "image_fuzz: %s\n", what);
    std::abort();
  }
}

const unsigned char* bytes_of(const std::string& data) {
  return reinterpret_cast<const unsigned char*>(data.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    packer::ByteSpan payload = packer::find_payload({data, size});
    const uintptr_t begin = reinterpret_cast<uintptr_t>(data);
    const uintptr_t at = reinterpret_cast<uintptr_t>(payload.data);
    require(payload.size == 0 || (at >= begin && payload.size <= size && at - begin <= size - payload.size),
            "the payload found lies outside the file");
    // Whatever list prints keeps the format's rules.
    for (const packer::ListedEntry& entry : packer::list_payload(payload)) {
      require(entry_name_is_valid(entry.name.c_str()), "a listed name breaks the name rule");
      require(entry.checksum != 0, "a listed entry has the checksum 0");
    }
  } catch (const packer::PayloadDamaged&) {
  } catch (const packer::NoPayload&) {
  }
  // What list shows of a launcher's resources: read within the input, or refused as damaged.
  try {
    packer::LauncherResources read = packer::read_launcher_resources({data, size});
    for (const packer::IconGroupImage& image : read.icon) {
      require(image.width >= 1 && image.width <= 256, "an icon width beyond 1 to 256");
    }
    packer::requested_execution_level(read.manifest);
  } catch (const packer::PayloadDamaged&) {
  }

  const std::string launcher(reinterpret_cast<const char*>(data), size);
  static const std::string payload_bytes = "QEV a payload's bytes";
  static const std::string text = packer::text_record("t", "x");
  namespace tag = product_data;
  static const std::string section = packer::product_section(
      {{tag::target_template, text}, {tag::company, text}, {tag::product, text},
       {tag::version, text}, {tag::file_version, text}, {tag::product_version, text},
       {tag::payload, payload_bytes}});
  static const std::vector<packer::Resource> resources = {
      {packer::resource_type::manifest, 1, packer::manifest("Co", "Pr")}};
  // Odd sizes build a windowed product, so that both kinds of header are written.
  const bool windowed = size % 2 == 1;
  std::string built;
  try {
    built = packer::write_launcher_image(launcher, section, resources, 0, windowed);
  } catch (const packer::ImageDamaged&) {
    return 0;
  }
  packer::PeImage before = packer::read_pe_image(data, size);
  packer::PeImage after = packer::read_pe_image(bytes_of(built), built.size());
  require(after.sections.size() == before.sections.size() + 2, "not two sections more");
  packer::ByteSpan found = packer::find_payload({bytes_of(built), built.size()});
  require(std::string(reinterpret_cast<const char*>(found.data), found.size) == payload_bytes,
          "the built image does not lead back to its payload");
  const packer::ImageSection* rsrc = packer::find_section(after, ".rsrc");
  require(rsrc != nullptr, "no resource section");
  require(packer::data_directory(after, bytes_of(built), 2) ==
              std::make_pair(rsrc->virtual_address, rsrc->virtual_size),
          "the resource directory does not name the resource section");
  require(after.size_of_image % after.section_alignment == 0 &&
              after.size_of_image >= rsrc->virtual_address + rsrc->virtual_size,
          "SizeOfImage does not cover the resource section");
  const packer::ImageSection* data_section = packer::find_section(after, product_data::section_name);
  // The resources written read back: the manifest as given.
  packer::LauncherResources written = packer::read_launcher_resources({bytes_of(built), built.size()});
  require(written.has_manifest && written.manifest == resources[0].data,
          "the written manifest does not read back");
  require(data_section != nullptr && data_section->raw_offset % 4096 == 0 &&
              rsrc->raw_offset % 4096 == 0,
          "an added section does not start at a page multiple in the file");
  const size_t subsystem = after.optional_header + packer::pe::optional_subsystem;
  require(!windowed || (built[subsystem] == 2 && built[subsystem + 1] == 0),
          "a windowed product's subsystem is not Windows GUI");
  require(windowed || built.compare(subsystem, 2, launcher, subsystem, 2) == 0,
          "a console product's subsystem was changed");
  return 0;
}
