/*
 * Converts names between UTF-8 and UTF-16, folds them for comparison and tests them against the
 * 8.3 form. The conversions turn a false result of the shared routines into an exception, so a
 * partly filled string never reaches the caller.
 */
#include "packer/host/names.h"

#include <stdexcept>

#include "common/utf.h"
#include "packer/host/host.h"

namespace packer {

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  if (!utf::to_utf16(text, &out, utf::LoneSurrogates::refused)) {
    throw std::invalid_argument("not valid UTF-8");
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  if (!utf::to_utf8(text, &out, utf::LoneSurrogates::refused)) {
    throw std::invalid_argument("holds an unpaired surrogate");
  }
  return out;
}

std::u16string case_key(std::u16string_view name) {
  std::u16string key;
  key.reserve(name.size());
  for (char16_t unit : name) {
    // Surrogate halves have no case.
    key += unit >= 0xD800 && unit <= 0xDFFF ? unit : host::upper_case_unit(unit);
  }
  return key;
}

bool has_short_name_form(std::u16string_view part) {
  size_t dot = part.find(u'.');
  // Without a dot, find gives npos and the base is the whole part.
  std::u16string_view base = part.substr(0, dot);
  if (dot != std::u16string_view::npos) {
    std::u16string_view extension = part.substr(dot + 1);
    if (extension.empty() || extension.size() > 3 || extension.find(u'.') != extension.npos) {
      return false;
    }
  }
  size_t tilde = base.find(u'~');
  // LONGNA~1 passes, with its tilde at 6 and the tail "1"; a leading tilde is refused.
  if (base.size() > 8 || tilde == std::u16string_view::npos || tilde == 0) return false;
  std::u16string_view tail = base.substr(tilde + 1);
  auto all = [&](bool (*test)(char16_t)) {
    for (char16_t c : tail) {
      if (!test(c)) return false;
    }
    return true;
  };
  auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  auto letter_or_digit = [](char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
  };
  return (!tail.empty() && all(digit)) || (tail.size() == 3 && all(letter_or_digit));
}

bool longer_than_short_name(std::u16string_view part) {
  size_t dot = part.rfind(u'.');
  if (dot == std::u16string_view::npos) return part.size() > 8;
  // README.html is longer because 11 - 6 - 1 leaves 4 units after the dot; a.b.txt because its
  // first and last dots differ.
  return dot > 8 || part.size() - dot - 1 > 3 || part.find(u'.') != dot;
}

}  // namespace packer
