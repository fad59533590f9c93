// The removal of a product's own folders that nobody uses any more: version folders beside the
// target directory beyond the most recently used, and the tree of a per-run template once its
// child has ended. Only a folder whose folder file carries this product's owner line is removed,
// only while no launcher holds that file, and nothing is ever reported: a removal that fails
// leaves the rest of the folder, still marked, for a later start.
#pragma once

#include <cstdint>

#include "common/product.h"

// Removes the folders beside target_directory (its siblings in the folder above it) that carry
// this product's owner line, beyond the `keep` most recently used, the target directory counting
// as the most recent. A folder's last use is the time of its folder file, which every start that
// uses the folder sets. Links among the siblings are never looked into.
void remove_old_versions(const ProductParameters& product, const char16_t* target_directory,
                         uint32_t keep);

// Removes the folder and everything below it when its folder file carries this product's owner
// line and no launcher holds it. A link below it is removed itself, never followed. Stops at the
// first name that cannot be removed (a file that another program has open), leaving the rest and
// the folder file. True when the folder is gone.
bool remove_product_folder(const ProductParameters& product, const char16_t* folder);
