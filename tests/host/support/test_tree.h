// The tree that the unpacking tests put into a payload: the program first, a text, an empty file,
// one large enough to take several pieces, and folders two levels deep.
#pragma once

#include <vector>

#include "support/payload_bytes.h"

const std::vector<payload_test::Entry>& six_file_tree();
