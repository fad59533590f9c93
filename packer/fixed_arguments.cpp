/*
 * Checks that an argument text is valid UTF-8 and that its braces form nothing but the keyword
 * {TARGET_DIR}. A single pass collects each keyword between its braces and stops at the first
 * problem, returned as a phrase for a message; an empty result means none was found.
 */
#include "packer/fixed_arguments.h"

#include <cctype>
#include <stdexcept>

#include "packer/names.h"

namespace packer {

namespace {
bool is_target_dir(const std::string& keyword) {
  static const std::string name = "TARGET_DIR";
  // The loop indexes both strings by the same i, so the lengths must agree; the empty keyword of
  // "{}" fails here.
  if (keyword.size() != name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(keyword[i])) != name[i]) return false;
  }
  return true;
}
}  // namespace

std::string fixed_argument_problem(const std::string& text) {
  try {
    // Called for its exception alone; the converted text is dropped.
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
      if (!is_target_dir(keyword)) {
        return "the keyword '{" + keyword + "}' is not {TARGET_DIR}, the only one here";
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
