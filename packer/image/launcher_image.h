// Writes a product's launcher: a copy of the prebuilt launcher with two sections added at its end,
// the product data section and the resource section, and headers that agree with them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "packer/host/sinks.h"
#include "packer/image/pe_image.h"
#include "packer/image/resources.h"

namespace packer {

// The launcher image with `product_data` as section ".skorva" and `resources` as section ".rsrc"
// (both initialized, read-only data), the resource data directory pointing at the latter, the
// section count, SizeOfImage and SizeOfInitializedData grown to match, the file header's time
// stamp set to `time_stamp`, the subsystem made Windows GUI when `windowed` (else the launcher's
// own, console) and the checksum computed last.
//
// Throws ImageDamaged unless `launcher` is the kind of image the linker writes for it: PE32+ for
// x86-64, stripped, with neither of the two sections nor resources nor a certificate yet, nothing
// after its last section, sections in address order, and room in its headers for two more
// section headers.
// The checks of write_launcher_image alone, so that a build refuses a damaged prebuilt launcher
// before it packs anything.
PeImage check_launcher_image(const std::string& launcher);

// Writes that image into a file as its bytes become known, so that the product data (mostly the
// payload) streams straight to the file and is never held or copied: first the launcher's sections
// with its headers held back as zeros, then the product data section through section(), then at
// finish the resource section and last the headers, the checksum summed as the bytes went out.
class LauncherImageWriter {
 public:
  // Checks `launcher` as check_launcher_image does and writes all of it but its headers; it is
  // read again at finish.
  LauncherImageWriter(const std::string& launcher, PatchableSink& out);
  LauncherImageWriter(const LauncherImageWriter&) = delete;
  LauncherImageWriter& operator=(const LauncherImageWriter&) = delete;

  // Where the product data section's bytes go, in order, until finish.
  PatchableSink& section() { return summed_; }
  // Throws ImageDamaged when the product does not fit a 4 GiB image.
  void finish(const std::vector<Resource>& resources, uint32_t time_stamp, bool windowed);

 private:
  // Passes bytes on to the file and adds each to the checksum at its offset.
  class SummingSink : public PatchableSink {
   public:
    explicit SummingSink(PatchableSink& out) : out_(out) {}
    void write(const void* data, size_t size) override;
    uint64_t position() const override { return position_; }
    void write_at(uint64_t offset, const void* data, size_t size) override;
    uint64_t sum() const { return sum_; }

   private:
    PatchableSink& out_;
    uint64_t position_ = 0;
    uint64_t sum_ = 0;
  };

  // Of the added sections' file offsets, and so of the product data section's raw size: the page
  // size, or the image's file alignment where that is larger. (The resource section, last in the
  // file, keeps its raw size a multiple of the file alignment.)
  uint32_t added_alignment() const;

  const std::string& launcher_;
  PeImage image_;
  PatchableSink& out_;
  SummingSink summed_;
};

// The whole image in memory, as LauncherImageWriter writes it.
std::string write_launcher_image(const std::string& launcher, const std::string& product_data,
                                 const std::vector<Resource>& resources, uint32_t time_stamp,
                                 bool windowed);

}  // namespace packer
