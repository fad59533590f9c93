#include "packer/names.h"

#include <array>
#include <stdexcept>

#include "packer/host.h"
#include "payload/format.h"

namespace packer {

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  auto fail = [] { throw std::invalid_argument("not valid UTF-8"); };
  while (i < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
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
      fail();
    }
    if (text.size() - i <= extra) fail();
    for (size_t k = 1; k <= extra; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) fail();
      code = (code << 6) | (next & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) fail();
    if (code >= 0x10000) {
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
    i += extra + 1;
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t code = text[i];
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      throw std::invalid_argument("holds an unpaired surrogate");
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

namespace {

char16_t ascii_upper(char16_t unit) { return unit >= u'a' && unit <= u'z' ? unit - 32 : unit; }

// Names that Windows opens as devices whatever folder they are in, also with an extension.
bool is_device_name(std::u16string_view component) {
  std::u16string_view base = component.substr(0, component.find(u'.'));
  // "nul .txt" names the device too: spaces before the extension are dropped.
  while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
  std::u16string upper;
  for (char16_t unit : base) upper += ascii_upper(unit);
  static const std::array<std::u16string_view, 6> fixed = {u"CON", u"PRN",    u"AUX",
                                                           u"NUL", u"CONIN$", u"CONOUT$"};
  for (std::u16string_view device : fixed) {
    if (upper == device) return true;
  }
  if (upper.size() == 4 && (upper.compare(0, 3, u"COM") == 0 || upper.compare(0, 3, u"LPT") == 0)) {
    char16_t last = upper[3];
    // Digits and the superscripts one, two and three.
    return (last >= u'0' && last <= u'9') || last == u'\u00B9' || last == u'\u00B2' ||
           last == u'\u00B3';
  }
  return false;
}

}  // namespace

std::string component_problem(std::u16string_view component) {
  if (component.empty()) return "it has an empty path component";
  if (component == u"." || component == u"..") return "it has a '.' or '..' path component";
  // Linux allows 255 bytes per component, so names read from a disk never reach this.
  if (component.size() > 255) return "a path component is longer than 255 UTF-16 units";
  for (char16_t unit : component) {
    if (unit < 0x20) return "it holds a control character";
    if (unit == u'\\' || unit == u'/') return "a file name holds a slash or backslash";
    if (std::u16string_view(u"<>:\"|?*").find(unit) != std::u16string_view::npos) {
      return "it holds one of the characters < > : \" | ? *";
    }
  }
  if (component.back() == u'.' || component.back() == u' ') {
    return "a path component ends in a dot or a space";
  }
  if (is_device_name(component)) return "a path component is a reserved device name";
  return "";
}

std::string name_problem(std::u16string_view name) {
  if (name.size() > payload_format::max_name_units) {
    return "it is longer than " + std::to_string(payload_format::max_name_units) + " UTF-16 units";
  }
  size_t start = 0;
  for (;;) {
    size_t end = name.find(u'\\', start);
    std::string problem = component_problem(name.substr(start, end - start));
    if (!problem.empty()) return problem;
    if (end == std::u16string_view::npos) return "";
    start = end + 1;
  }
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

}  // namespace packer
