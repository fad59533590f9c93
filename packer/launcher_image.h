// Writes a product's launcher: a copy of the prebuilt launcher with two sections added at its end,
// the product data section and the resource section, and headers that agree with them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "packer/pe_image.h"
#include "packer/resources.h"

namespace packer {

// The launcher image with `product_data` as section ".skorva" and `resources` as section ".rsrc"
// (both initialized, read-only data), the resource data directory pointing at the latter, the
// section count, SizeOfImage and SizeOfInitializedData grown to match, the file header's time
// stamp set to `time_stamp` and the checksum computed last.
//
// Throws ImageDamaged unless `launcher` is the kind of image the linker writes for it: PE32+ for
// x86-64, stripped, with neither of the two sections nor resources nor a certificate yet, nothing
// after its last section, sections in address order, and room in its headers for two more
// section headers.
// The checks of write_launcher_image alone, so that a build refuses a damaged prebuilt launcher
// before it packs anything.
PeImage check_launcher_image(const std::string& launcher);

std::string write_launcher_image(const std::string& launcher, const std::string& product_data,
                                 const std::vector<Resource>& resources, uint32_t time_stamp);

}  // namespace packer
