// Writes the product data section (common/product_data.h): the product's texts, its payload and
// whatever other records a product carries, for a copy of the prebuilt launcher.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "packer/host/sinks.h"

namespace packer {

// Writes the section record by record into `out`, so that a large record (the payload) streams
// through to its destination instead of being held whole and copied.
class ProductSectionWriter {
 public:
  explicit ProductSectionWriter(PatchableSink& out);  // writes the magic
  void add(uint32_t tag, std::string_view bytes);
  // Starts a record whose bytes the caller then writes straight into `out`; end_record fills in
  // its length and pads it.
  void begin_record(uint32_t tag);
  void end_record();
  void finish();  // the end record

 private:
  void pad();

  PatchableSink& out_;
  uint64_t start_;
  uint64_t open_record_ = 0;  // where the header of the record begin_record started lies
};

struct ProductRecord {
  uint32_t tag;
  std::string_view bytes;  // kept alive by the caller until the section is written
};

// The magic, every record in the order given (each padded to a multiple of 8), the end record, in
// memory.
std::string product_section(const std::vector<ProductRecord>& records);

// A UTF-8 text as a text record's bytes: UTF-16LE with one terminating zero unit. Throws PackError
// naming `what` for text that is not UTF-8 or that holds a zero character.
std::string text_record(const std::string& what, const std::string& text);

}  // namespace packer
