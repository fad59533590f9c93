// The process's own executable image as the loader mapped it. Part of the platform seam (types.h).
#pragma once

#include "platform/types.h"

namespace platform {

// The section called `name` (8 bytes, zero padded, as the section table spells it) of the running
// executable's image in memory: its address, and its VirtualSize in *size. nullptr when the image
// has no section of that name.
const unsigned char* own_image_section(const char (&name)[8], uint64_t* size);

}  // namespace platform
