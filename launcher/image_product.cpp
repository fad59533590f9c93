/*
 * Fills the product parameters from the running image's own section, turning a missing section and
 * an unreadable one into one failure.
 */
#include "launcher/image_product.h"

#include "common/product_data.h"
#include "platform/image.h"

Failure read_own_product_data(ProductParameters& parameters) {
  uint64_t size = 0;
  const unsigned char* section = platform::own_image_section(product_data::section_name, &size);
  if (section == nullptr || !read_product_data(section, size, parameters)) {
    return Failure{FailureKind::header_missing};
  }
  return Failure{};
}
