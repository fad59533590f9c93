/*
 * Turns one large square PNG into a set of smaller PNG icon images held in memory. The dimensions
 * are read and checked before the costly decode; the pixels are then decoded once and resampled
 * afresh for each size, so no size is made from an already reduced one. A failure at one size
 * throws and discards the images made before it.
 */
#include "packer/image/icon_scaling.h"

#include <climits>
#include <memory>
#include <string>

#include "packer/host/pack_error.h"

// The implementations live in this file alone and stay private to it.
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb_image_resize.h>
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace packer {

namespace {

constexpr int rgba = 4;

// The encoder may hand over its output in pieces, so each is appended; context is the string given
// to stbi_write_png_to_func.
void append_to_string(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                             static_cast<size_t>(size));
}

}  // namespace

bool needs_scaling(const IconImage& image) {
  auto [width, height] = png_dimensions(image.png);
  // One side is enough: 300x200 needs scaling and 256x256 does not.
  return width > 256 || height > 256;
}

std::vector<IconImage> scaled_icon_images(const IconImage& large) {
  const std::string what = "icon '" + large.file + "'";
  auto [width, height] = png_dimensions(large.png);
  if (width != height) {
    throw PackError(what + " is " + std::to_string(width) + "x" + std::to_string(height) +
                    " pixels; an image to be scaled into the icon sizes must be square");
  }
  // stb takes the length as an int.
  if (large.png.size() > INT_MAX) throw PackError(what + " is too large to decode");
  int decoded_width = 0, decoded_height = 0, channels = 0;
  // The deleter frees the pixels on the throws in the loop as well.
  std::unique_ptr<unsigned char, void (*)(void*)> pixels(
      stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(large.png.data()),
                            static_cast<int>(large.png.size()), &decoded_width, &decoded_height,
                            &channels, rgba),
      stbi_image_free);
  if (!pixels) throw PackError(what + " does not decode as a PNG: " + stbi_failure_reason());
  std::vector<IconImage> images;
  for (int size : scaled_icon_sizes) {
    std::vector<unsigned char> scaled(static_cast<size_t>(size) * size * rgba);
    // A stride of 0 means rows packed without gaps.
    if (!stbir_resize_uint8_srgb(pixels.get(), decoded_width, decoded_height, 0, scaled.data(),
                                 size, size, 0, rgba, 3 /* alpha */, 0)) {
      throw PackError(what + " cannot be scaled to " + std::to_string(size) + " pixels");
    }
    IconImage image{large.file + " at " + std::to_string(size) + " pixels", ""};
    // Here the stride is given in full: 64 bytes a row at 16 pixels.
    if (!stbi_write_png_to_func(append_to_string, &image.png, size, size, rgba, scaled.data(),
                                size * rgba)) {
      throw PackError(what + " cannot be written at " + std::to_string(size) + " pixels");
    }
    images.push_back(std::move(image));
  }
  return images;
}

}  // namespace packer
