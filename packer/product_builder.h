// `skorva-pack build`: a directory and a product's parameters in, a launcher executable out.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace packer {

struct ProductOptions {
  std::filesystem::path root;
  std::string child;
  std::filesystem::path output;  // the launcher executable to write
  std::string company, product, version, file_version, product_version, description;
  std::string target_template = "{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}";
  std::vector<std::filesystem::path> icons;  // PNG images of the icon group; none: the kit's
  int level;
  std::filesystem::path kit;  // the prebuilt launcher library and resource templates
};

// Every keyword of the launcher's templates, as it looks them up.
extern const char* const template_keywords[15];

// Throws PackError when the template has a keyword the launcher does not know, an unfinished
// keyword, or nothing in it.
void check_template(const std::string& target_template);
// Throws PackError unless `version` is four numbers 0..65535 separated by dots.
void check_version(const std::string& what, const std::string& version);
// An .ico file holding the given PNG images (their sizes read from the images).
std::string icon_file(const std::vector<std::string>& png_images);
// A text value as a string of a resource script (quotes and backslashes doubled).
std::string rc_string(const std::string& what, const std::string& value);

// The whole command; on any failure nothing is left at options.output. Symbolic links that lead
// outside the root are named on `notes`.
void build_product(const ProductOptions& options, std::ostream& notes);

// Where the kit is when --kit is not given: $SKORVA_KIT, else the win64 build beside this tool's.
std::filesystem::path default_kit(const char* argv0);

}  // namespace packer
