// The product constants that host tests run the core with; tests may change any field.
#pragma once

#include <string>

#include "launcher/product.h"

ProductParameters& test_product();
// Points the product's payload at these bytes (kept alive by the caller).
void use_payload(const std::string& bytes);
void reset_test_product();
