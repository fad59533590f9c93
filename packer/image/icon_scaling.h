// One large square PNG made into the standard icon sizes, with stb's decoder, resampler and
// encoder: people have their logo at 512 or 1024 pixels, not cut into seven files.
#pragma once

#include <vector>

#include "packer/image/resources.h"

namespace packer {

// The sizes a large image is scaled into, smallest first.
inline constexpr int scaled_icon_sizes[] = {16, 24, 32, 48, 64, 128, 256};

// True when `image` is a PNG larger than 256 pixels, so that one icon image cannot hold it.
bool needs_scaling(const IconImage& image);

// `large` decoded to 8-bit RGBA, scaled down into each of scaled_icon_sizes (Mitchell filter,
// colours in sRGB weighted by alpha) and written as PNG images, the same bytes for the same
// input. Throws PackError naming the file when it is not square or does not decode.
std::vector<IconImage> scaled_icon_images(const IconImage& large);

}  // namespace packer
