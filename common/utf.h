// UTF-8 and UTF-16 converted into each other, for the code that holds text in std::string: the
// packer (names, option values, resources) and the host tests' fake machine (its call log and
// captured streams). Header only, and included by no launcher source: the launcher's own text goes
// through the platform seam, and its image gets none of this.
#pragma once

#include <string>
#include <string_view>

namespace utf {

// A surrogate half without its partner (UTF-16), or one encoded on its own (UTF-8): refused, as
// a name the packer stores must be, or carried through in its three-byte form, as the fake's log
// of whatever the launcher hands a platform call must be.
enum class LoneSurrogates { refused, kept };

namespace detail {

inline bool is_surrogate(char32_t code) { return code >= 0xD800 && code <= 0xDFFF; }
inline bool is_high_surrogate(char32_t code) { return code >= 0xD800 && code <= 0xDBFF; }
inline bool is_low_surrogate(char32_t code) { return code >= 0xDC00 && code <= 0xDFFF; }

}  // namespace detail

// False for malformed UTF-8 (an overlong form, a value beyond U+10FFFF, a missing or stray
// continuation byte) and, when they are refused, for an encoded surrogate.
inline bool to_utf16(std::string_view text, std::u16string* out, LoneSurrogates lone) {
  out->clear();
  out->reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    char32_t code;
    size_t extra;
    char32_t minimum;
    if (lead < 0x80) {
      code = lead, extra = 0, minimum = 0;
    } else if ((lead & 0xE0) == 0xC0) {
      code = lead & 0x1F, extra = 1, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      code = lead & 0x0F, extra = 2, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      code = lead & 0x07, extra = 3, minimum = 0x10000;
    } else {
      return false;
    }
    if (text.size() - i <= extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF) return false;
    if (detail::is_surrogate(code) && lone == LoneSurrogates::refused) return false;
    if (code >= 0x10000) {
      code -= 0x10000;
      *out += static_cast<char16_t>(0xD800 + (code >> 10));
      *out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      *out += static_cast<char16_t>(code);
    }
    i += extra + 1;
  }
  return true;
}

// False, when they are refused, for a surrogate half without its partner.
inline bool to_utf8(std::u16string_view text, std::string* out, LoneSurrogates lone) {
  out->clear();
  out->reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    if (detail::is_high_surrogate(code) && i + 1 < text.size() &&
        detail::is_low_surrogate(text[i + 1])) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (detail::is_surrogate(code) && lone == LoneSurrogates::refused) {
      return false;
    }
    if (code < 0x80) {
      *out += static_cast<char>(code);
    } else if (code < 0x800) {
      *out += static_cast<char>(0xC0 | (code >> 6));
      *out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      *out += static_cast<char>(0xE0 | (code >> 12));
      *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      *out += static_cast<char>(0xF0 | (code >> 18));
      *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      *out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return true;
}

}  // namespace utf
