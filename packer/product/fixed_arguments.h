// The text of a fixed argument, which the launcher puts before the user's arguments: its only
// keyword is {TARGET_DIR} (any letter case), the directory the product was unpacked into.
#pragma once

#include <string>

namespace packer {

// Why `text` (UTF-8) cannot be a fixed argument, or "" when it can: it must be valid UTF-8, every
// brace must open or close a keyword, and every keyword must be {TARGET_DIR}.
std::string fixed_argument_problem(const std::string& text);

}  // namespace packer
