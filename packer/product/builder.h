// `skorva-pack build`: a directory and a product's parameters in, a launcher executable out. The
// launcher is a copy of the prebuilt one with the product's data and resources added; no other
// program runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "packer/payload/writer.h"

namespace packer {

// What the build takes from the kit: the prebuilt launcher and the default icon set.
inline constexpr char kit_launcher_name[] = "launcher.exe";
inline constexpr int default_icon_sizes[] = {16, 24, 32, 48, 64, 128, 256};
std::string default_icon_name(int size);  // icon-<size>.png

struct ProductOptions {
  std::filesystem::path root;
  std::string child;
  std::filesystem::path output;  // the launcher executable to write
  std::string company, product, version, file_version, product_version, description, copyright;
  std::string target_template = "{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}";
  // Tried in order when the target template's folder refuses to be written in (--template again).
  std::vector<std::string> fallback_templates;
  // Put before the user's arguments, in this order; {TARGET_DIR} stands for the target directory.
  std::vector<std::string> fixed_arguments;
  bool windowed = false;  // Windows GUI subsystem: no console window of the launcher's own
  // An .ico file, one PNG larger than 256 pixels (scaled), or a PNG per size; none: the kit's.
  std::vector<std::filesystem::path> icons;
  bool require_administrator = false;  // requireAdministrator in the generated manifest
  std::filesystem::path manifest;      // a manifest of the user's own in place of the generated one
  // The child is left out of the launcher's kill-on-close job.
  bool child_survives_launcher = false;
  // Version folders beside the target directory kept by the launcher; 0 keeps all.
  uint32_t keep_versions = 0;
  bool keep_run_trees = false;  // a per-run template's tree stays after the child ends
  // Later starts trust the stamp of the files' attributes instead of reading every file.
  bool verify_by_stamp = false;
  // A windowed product shows no progress window while a long first start unpacks.
  bool no_progress_window = false;
  int level = default_level;
  int worker_threads = default_worker_threads;
  std::filesystem::path kit;  // the folder with the prebuilt launcher and the default icons
};

struct BuildSummary {
  uint64_t size;  // of the launcher written
  size_t files;
  uint64_t payload_size;
};

// Throws PackError when the template has a keyword the launcher does not know (target_dir/keywords.h),
// an unfinished keyword, or nothing in it.
void check_template(const std::string& target_template);
// Throws PackError unless `version` is four numbers 0..65535 separated by dots.
void check_version(const std::string& what, const std::string& version);
// Throws PackError naming `what` when a text for the version resource holds a control character.
void check_text(const std::string& what, const std::string& value);

// The PE time stamp: SOURCE_DATE_EPOCH when it is set (decimal seconds that fit 32 bits), else 0.
uint32_t image_time_stamp();

class BuildProgress;
// The whole command; on any failure nothing is left at options.output. Symbolic links that lead
// outside the root are named on `notes`; `progress`, when given, follows the reading and packing.
BuildSummary build_product(const ProductOptions& options, std::ostream& notes,
                           BuildProgress* progress = nullptr);

// The kit beside the running tool: the folder "skorva-kit" in the tool's own directory.
std::filesystem::path default_kit();

}  // namespace packer
