// Reads back what `list` shows of a built launcher's resources: the sizes of its icon images and
// its manifest. Every offset of the resource directory is checked against the section that holds
// it, so that a crafted image is refused, never read beyond its end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "packer/image/launcher_reader.h"

namespace packer {

struct IconGroupImage {
  uint32_t width, height;  // in pixels (256 for the group's 0)
  uint32_t bits;           // bits per pixel as the group gives it
};

struct LauncherResources {
  std::vector<IconGroupImage> icon;  // the first icon group's images; none without a group
  bool has_manifest = false;
  std::string manifest;  // the first manifest's bytes
};

// The resources of an executable image held whole in `file`. Throws PayloadDamaged when the
// resource directory, an entry or the data it names lies outside the image's sections or breaks
// the directory's three levels (type, name, language).
LauncherResources read_launcher_resources(ByteSpan file);

}  // namespace packer
