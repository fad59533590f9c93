/*
 * Serializes the product data section: the magic, then tagged records padded to the record
 * alignment, then an end record. Bytes whose size is known go through add; a stream goes straight
 * to the sink between begin_record and end_record, which fills in the size afterwards. finish must
 * come last. product_section runs the same writer over memory, and text_record prepares strings as
 * record bytes.
 */
#include "packer/image/product_section.h"

#include <stdexcept>

#include "common/little_endian.h"
#include "common/product_data.h"
#include "packer/host/names.h"
#include "packer/host/pack_error.h"

namespace packer {

namespace {

// Tag at 0, four zero bytes, size at 8; end_record relies on that last offset.
std::string record_header(uint32_t tag, uint64_t size) {
  std::string header;
  append_le(header, tag, 4);
  append_le(header, 0, 4);
  append_le(header, size, 8);
  return header;
}

}  // namespace

ProductSectionWriter::ProductSectionWriter(PatchableSink& out) : out_(out), start_(out.position()) {
  out_.write(product_data::magic, product_data::magic_size);
}

void ProductSectionWriter::pad() {
  static const char zeros[product_data::record_alignment] = {};
  // Measured from the section's start, not the file's.
  uint64_t used = (out_.position() - start_) % product_data::record_alignment;
  if (used != 0) out_.write(zeros, product_data::record_alignment - used);
}

void ProductSectionWriter::add(uint32_t tag, std::string_view bytes) {
  std::string header = record_header(tag, bytes.size());
  out_.write(header.data(), header.size());
  out_.write(bytes.data(), bytes.size());
  pad();
}

// The size stays zero until end_record. One position is remembered, so records cannot nest.
void ProductSectionWriter::begin_record(uint32_t tag) {
  open_record_ = out_.position();
  std::string header = record_header(tag, 0);
  out_.write(header.data(), header.size());
}

void ProductSectionWriter::end_record() {
  uint64_t bytes_start = open_record_ + product_data::record_header_size;
  std::string size;
  // Taken before pad, so the size leaves the padding out.
  append_le(size, out_.position() - bytes_start, 8);
  out_.write_at(open_record_ + 8, size.data(), size.size());
  pad();
}

void ProductSectionWriter::finish() { add(product_data::end, {}); }

std::string product_section(const std::vector<ProductRecord>& records) {
  std::string out;
  MemorySink sink(out);
  ProductSectionWriter section(sink);
  for (const ProductRecord& record : records) section.add(record.tag, record.bytes);
  section.finish();
  return out;
}

std::string text_record(const std::string& what, const std::string& text) {
  std::u16string units;
  try {
    units = utf8_to_utf16(text);
  } catch (const std::invalid_argument&) {
    throw PackError(what + " is not UTF-8");
  }
  std::string out;
  for (char16_t unit : units) {
    // Readers stop at the first zero unit, so one inside would cut the text short.
    if (unit == 0) throw PackError(what + " holds a zero character");
    append_le(out, unit, 2);
  }
  append_le(out, 0, 2);
  return out;
}

}  // namespace packer
