// The product constants that host tests run the core with; tests may change any field.
#pragma once

#include <string>
#include <vector>

#include "common/product.h"

ProductParameters& test_product();
// Points the product's payload at these bytes (kept alive by the caller).
void use_payload(const std::string& bytes);
// Gives the product these fixed arguments, stored as the launcher reads them: one zero-terminated
// text after another.
void use_fixed_arguments(const std::vector<std::u16string>& arguments);
// Points the product's entry index at these bytes (kept alive by the caller).
void use_entry_index(const std::string& bytes);
void reset_test_product();
