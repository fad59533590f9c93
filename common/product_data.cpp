// The product data reader. Portable core: every read goes through a byte cursor, so that no length
// in the section can make an offset wrap or reach past the section's end.
#include "common/product_data.h"

#include "common/byte_cursor.h"
#include "common/little_endian.h"

namespace {

uint16_t unit_at(const unsigned char* bytes, uint64_t index) {
  return static_cast<uint16_t>(read_le(bytes + 2 * index, 2));
}

// A text record: whole UTF-16 units, the last one zero and no other.
bool is_single_text(const unsigned char* bytes, uint64_t length) {
  if (length < 2 || length % 2 != 0) return false;
  uint64_t units = length / 2;
  for (uint64_t i = 0; i + 1 < units; ++i) {
    if (unit_at(bytes, i) == 0) return false;
  }
  return unit_at(bytes, units - 1) == 0;
}

// The fixed arguments: zero or more texts, each ending with its zero unit. Counts them.
bool count_argument_texts(const unsigned char* bytes, uint64_t length, uint32_t& count) {
  if (length % 2 != 0) return false;
  uint64_t units = length / 2;
  if (units > 0 && unit_at(bytes, units - 1) != 0) return false;
  uint64_t zeros = 0;
  for (uint64_t i = 0; i < units; ++i) zeros += unit_at(bytes, i) == 0;
  if (zeros > UINT32_MAX) return false;
  count = static_cast<uint32_t>(zeros);
  return true;
}

bool has_empty_text(const unsigned char* bytes, uint64_t length) {
  uint64_t units = length / 2;
  for (uint64_t i = 0; i < units; ++i) {
    if (unit_at(bytes, i) == 0 && (i == 0 || unit_at(bytes, i - 1) == 0)) return true;
  }
  return false;
}

const char16_t* as_text(const unsigned char* bytes) {
  // Records start 8-aligned and their bytes 16 later, so a text is aligned for its units.
  return reinterpret_cast<const char16_t*>(bytes);
}

}  // namespace

bool read_product_data(const unsigned char* data, uint64_t size, ProductParameters& parameters) {
  using namespace product_data;
  if (data == nullptr || size < magic_size) return false;
  for (uint64_t i = 0; i < magic_size; ++i) {
    if (data[i] != magic[i]) return false;
  }
  parameters = ProductParameters{};
  bool seen[highest_tag + 1] = {};
  ByteCursor cursor = cursor_over(data, size, magic_size);
  for (;;) {
    uint64_t tag = 0, reserved = 0, length = 0;
    if (!cursor_read_le(cursor, 4, tag) || !cursor_read_le(cursor, 4, reserved) ||
        !cursor_read_le(cursor, 8, length)) {
      return false;  // no end record
    }
    if (reserved != 0) return false;
    if (tag == end) {
      if (length != 0) return false;
      break;
    }
    if (tag > highest_tag || seen[tag]) return false;
    seen[tag] = true;
    const unsigned char* bytes = nullptr;
    if (!cursor_take(cursor, length, bytes)) return false;
    // The padding to the next record, which may also end the section exactly.
    uint64_t padding = (record_alignment - cursor.offset % record_alignment) % record_alignment;
    const unsigned char* fill = nullptr;
    if (!cursor_take(cursor, padding, fill)) return false;
    for (uint64_t i = 0; i < padding; ++i) {
      if (fill[i] != 0) return false;
    }

    if (tag >= target_template && tag <= product_version) {
      if (!is_single_text(bytes, length)) return false;
      const char16_t* text = as_text(bytes);
      switch (tag) {
        case target_template: parameters.target_template = text; break;
        case company: parameters.company = text; break;
        case product: parameters.product = text; break;
        case version: parameters.version = text; break;
        case file_version: parameters.file_version = text; break;
        default: parameters.product_version = text; break;
      }
    } else if (tag == fixed_arguments) {
      if (!count_argument_texts(bytes, length, parameters.fixed_argument_count)) return false;
      parameters.fixed_arguments = as_text(bytes);
    } else if (tag == fallback_templates) {
      // Each one a template of its own: no empty one, and at least one.
      if (!count_argument_texts(bytes, length, parameters.fallback_template_count) ||
          parameters.fallback_template_count == 0 || has_empty_text(bytes, length)) {
        return false;
      }
      parameters.fallback_templates = as_text(bytes);
    } else if (tag == keep_versions) {
      if (length != 4 || read_le(bytes, 4) == 0) return false;
      parameters.keep_versions = static_cast<uint32_t>(read_le(bytes, 4));
    } else if (tag == keep_run_trees) {
      if (length != 0) return false;
      parameters.keep_run_trees = true;
    } else if (tag == child_survives_launcher) {
      if (length != 0) return false;
      parameters.child_survives_launcher = true;
    } else if (tag == verify_by_stamp) {
      if (length != 0) return false;
      parameters.verify_by_stamp = true;
    } else if (tag == no_progress_window) {
      if (length != 0) return false;
      parameters.no_progress_window = true;
    } else if (tag == entry_index) {
      parameters.entry_index = bytes;
      parameters.entry_index_size = length;
    } else {
      parameters.payload = bytes;
      parameters.payload_size = length;
    }
  }
  for (uint32_t tag = target_template; tag <= product_version; ++tag) {
    if (!seen[tag]) return false;
  }
  return seen[payload];
}
