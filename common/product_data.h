// The product data section that skorva-pack adds to a copy of the prebuilt launcher, and its one
// reader, shared by the launcher and `skorva-pack list`.
//
// Layout (all little-endian): 8 bytes of magic, then records. Each record starts at an offset that
// is a multiple of 8 from the section start:
//   u32 tag, u32 0, u64 length, `length` bytes, zero padding to the next multiple of 8.
// A record with tag 0 and length 0 ends the list.
//
// Tags 1-6 are texts (UTF-16LE, exactly one zero unit, at the end); 7 holds the fixed arguments,
// each a UTF-16LE text with its zero unit, one after another; 8 the entry index (opaque here);
// 9 the attached payload; 10, with no bytes, says that the child survives the launcher (it is not
// put into a kill-on-close job); 11 the templates to fall back on, in order, after the target
// template of tag 1, laid out as the fixed arguments are (at least one); 12, a u32 of at least 1,
// the number of version folders to keep; 13, with no bytes, says that the tree of a per-run
// template stays after the child ends; 14, with no bytes, says that later starts trust the stamp
// of the files' attributes (--verify stamp); 15, with no bytes, that a windowed product shows no
// progress window during a long first start. Tags 1-6 and 9 appear exactly once, 7, 8 and 10-15
// at most once.
#pragma once

#include <cstdint>

#include "common/product.h"

namespace product_data {

inline constexpr char section_name[8] = {'.', 's', 'k', 'o', 'r', 'v', 'a', 0};
inline constexpr unsigned char magic[8] = {'S', 'K', 'O', 'R', 'V', 'A', 1, 0};
inline constexpr uint64_t magic_size = 8;
inline constexpr uint64_t record_header_size = 16;
inline constexpr uint64_t record_alignment = 8;

enum Tag : uint32_t {
  end = 0,
  target_template = 1,
  company = 2,
  product = 3,
  version = 4,
  file_version = 5,
  product_version = 6,
  fixed_arguments = 7,
  entry_index = 8,
  payload = 9,
  child_survives_launcher = 10,
  fallback_templates = 11,
  keep_versions = 12,
  keep_run_trees = 13,
  verify_by_stamp = 14,
  no_progress_window = 15,
};
inline constexpr uint32_t highest_tag = no_progress_window;

}  // namespace product_data

// Fills `parameters` from a product data section of `size` bytes at `data` (which starts at an
// address that is a multiple of 8, as a section of a loaded image does). Returns false, leaving
// `parameters` unspecified, when the section breaks any rule: bad magic, an unknown tag, a record
// that runs past the section, a required record missing or one given twice, a text without its
// single terminating zero unit, padding that is not zero, or no end record.
bool read_product_data(const unsigned char* data, uint64_t size, ProductParameters& parameters);
