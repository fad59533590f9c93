#include "packer/product/fixed_arguments.h"

#include <stdexcept>

#include "packer/host/names.h"
#include "target_dir/keywords.h"

namespace packer {

std::string fixed_argument_problem(const std::string& text) {
  try {
    utf8_to_utf16(text);
  } catch (const std::invalid_argument&) {
    return "it is not valid UTF-8";
  }
  // The launcher copies any other brace as it stands; refusing them here keeps a typing mistake
  // from reaching the child unnoticed.
  bool in_keyword = false;
  std::string keyword;
  for (char c : text) {
    if (c == '{') {
      if (in_keyword) return "a '{' stands inside the keyword '{" + keyword + "'";
      in_keyword = true;
      keyword.clear();
    } else if (c == '}') {
      if (!in_keyword) return "a '}' closes no keyword";
      if (!matches_ignoring_ascii_case(keyword.data(), keyword.size(), fixed_argument_keyword)) {
        return "the keyword '{" + keyword + "}' is not {" + fixed_argument_keyword +
               "}, the only one here";
      }
      in_keyword = false;
    } else if (in_keyword) {
      keyword += c;
    }
  }
  if (in_keyword) return "the keyword '{" + keyword + "' is not closed";
  return "";
}

}  // namespace packer
