// Where a real launcher's product parameters come from: the product data section of its own image.
#pragma once

#include "common/failure.h"
#include "common/product.h"

// Reads the product data section of the running image into `parameters`. An image without that
// section, or one whose section breaks its rules, is the attached-data header failure, as a payload
// without its magic is.
Failure read_own_product_data(ProductParameters& parameters);
