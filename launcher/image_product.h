// Where a real launcher's product parameters come from: the product data section of its own image.
#pragma once

#include "common/product.h"

// Reads the product data section of the running image into `parameters`. An image without that
// section, or one whose section breaks its rules, ends the process with the attached-data header
// failure, as a payload without its magic does.
void read_own_product_data(ProductParameters& parameters);
