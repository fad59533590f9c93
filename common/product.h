// The parameters of one product. A real launcher reads them once from the product data section
// that skorva-pack adds to its image (launcher/image_product.cpp) and hands them to each stage that
// needs them; host tests make the record directly.
#pragma once

#include <cstdint>

struct ProductParameters {
  const char16_t* target_template;  // e.g. {CACHE_DIR}\Company\Product\1.0
  const char16_t* company;
  const char16_t* product;
  const char16_t* version;
  const char16_t* file_version;
  const char16_t* product_version;
  const unsigned char* payload;  // the attached payload: magic, zstd frame, zero fill, trailer
  uint64_t payload_size;
  const char16_t* fixed_arguments;   // fixed_argument_count zero-terminated texts, one after another
  uint32_t fixed_argument_count;
  const unsigned char* entry_index;  // the entry index record's bytes; nullptr when there is none
  uint64_t entry_index_size;
  // The child is left out of the launcher's job object: ending the launcher from outside leaves
  // it running.
  bool child_survives_launcher;
  // Tried in order after target_template when its folder refuses to be written in: the texts of
  // fallback_template_count templates, each zero-terminated, one after another.
  const char16_t* fallback_templates;
  uint32_t fallback_template_count;
  // After the child has started, sibling version folders of the product beyond this many most
  // recently used (the target directory included) are removed; 0 keeps them all.
  uint32_t keep_versions;
  // The tree of a per-run template ({PID}, {TIME}, {TIME_US}, {RANDOM}) stays after the child
  // ends; without it, it is removed.
  bool keep_run_trees;
  // A later start trusts the files whose size, last-write time and identity are those that the
  // stamp recorded after an earlier start, without reading them.
  bool verify_by_stamp;
  // A windowed product shows no progress window during a long first start or repair.
  bool no_progress_window;
};
