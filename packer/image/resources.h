// The resource section of a product's launcher, written without a resource compiler: the icon
// group, the application manifest and the version resource.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace packer {

struct IconImage {
  std::string file;  // where it came from, for refusals
  std::string png;
};

struct VersionTexts {
  std::string company, product, description, file_version, product_version, exe_name, copyright;
};

struct Resource {
  uint16_t type;  // RT_ICON 3, RT_GROUP_ICON 14, RT_VERSION 16, RT_MANIFEST 24
  uint16_t id;
  std::string data;
};

namespace resource_type {
inline constexpr uint16_t icon = 3;
inline constexpr uint16_t group_icon = 14;
inline constexpr uint16_t version = 16;
inline constexpr uint16_t manifest = 24;
}  // namespace resource_type

// Language of every resource: English (United States), as the resource compiler gives a script
// that names none.
inline constexpr uint16_t resource_language = 0x409;

// The icon images (RT_ICON 1..n, in the order given) and their group (RT_GROUP_ICON 1). Throws
// PackError naming the file for an image that is not a square PNG of at most 256 pixels, for two
// images of one size, and for no images or more than 255.
std::vector<Resource> icon_resources(const std::vector<IconImage>& images);

// Width and height from a PNG's header; {0, 0} when `bytes` do not start as a PNG.
std::pair<uint32_t, uint32_t> png_dimensions(const std::string& bytes);

// True when `bytes` start as an icon file (.ico): reserved 0, type 1.
bool is_icon_file(const std::string& bytes);

// The images of an icon file as they are (PNG and BMP entries alike) as RT_ICON 1..n, and their
// group (RT_GROUP_ICON 1) with each entry's size, colours, planes and bit depth from the file's
// directory. Throws PackError naming the file when the directory is unsound: no images, entries
// past the end of the file, an image that is empty, lies within the directory or past the end of
// the file, or is neither a PNG nor a device-independent bitmap.
std::vector<Resource> icon_file_resources(const std::string& file, const std::string& ico);

// VS_VERSIONINFO: the fixed part (both versions, an application for Windows) and the string table
// 000004B0 (language neutral, UTF-16) with every text, then the translation 0000/04B0. Versions
// are four numbers separated by dots (checked before).
std::string version_resource(const VersionTexts& texts);

// The application manifest: its assembly named after company and product, the supported Windows
// versions from Vista to 11, long paths, Common Controls 6, and the execution level: asInvoker, or
// requireAdministrator when `require_administrator`.
std::string manifest(const std::string& company, const std::string& product,
                     bool require_administrator = false);

// The bytes of a resource section placed at `rva`: the three-level directory (type, id, language),
// the data entries and the data, each piece 8-byte aligned. Resources are sorted by type and id.
std::string resource_section(std::vector<Resource> resources, uint32_t rva);

}  // namespace packer
