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
  // A windowed product shows no progress window during a long first start or repair.
  bool no_progress_window;
};
