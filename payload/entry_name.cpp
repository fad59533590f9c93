#include "payload/entry_name.h"

#include <cstddef>
#include <cstdint>

#include "common/ascii_case.h"
#include "payload/format.h"
#include "target_dir/temporary_name.h"

namespace {

constexpr size_t max_component_units = 255;

// The units below 0x80 that no name may hold, a bit each: the control units and <>:"/|?*. Every
// unit of every name is tested, so by a mask rather than a search.
constexpr uint64_t forbidden_units_mask(int half) {
  uint64_t mask = half == 0 ? 0xFFFFFFFFu : 0;  // 0x00 to 0x1F
  for (const char* unit = "<>:\"/|?*"; *unit != 0; ++unit) {
    if (*unit / 64 == half) mask |= uint64_t{1} << (*unit % 64);
  }
  return mask;
}
constexpr uint64_t forbidden_units[2] = {forbidden_units_mask(0), forbidden_units_mask(1)};

bool is_forbidden_unit(char16_t unit) {
  return unit < 0x80 && ((forbidden_units[unit / 64] >> (unit % 64)) & 1) != 0;
}

// Windows opens these as devices in any folder. Only the part before the first dot counts, and
// spaces before the extension are dropped ("nul .txt" is the device too).
bool is_device_name(const char16_t* component, size_t length) {
  size_t base = 0;
  while (base < length && component[base] != u'.') ++base;
  while (base > 0 && component[base - 1] == u' ') --base;
  static const char* const fixed[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : fixed) {
    if (matches_ignoring_ascii_case(component, base, device)) return true;
  }
  if (base != 4) return false;
  if (!matches_ignoring_ascii_case(component, 3, "COM") &&
      !matches_ignoring_ascii_case(component, 3, "LPT")) return false;
  char16_t last = component[3];
  return (last >= u'0' && last <= u'9') || last == u'\u00B9' || last == u'\u00B2' ||
         last == u'\u00B3';
}

// The launcher writes each file under a temporary name of this form beside it first.
bool is_temporary_name(const char16_t* component, size_t length) {
  size_t prefix_length = sizeof(temporary_name_prefix) / sizeof(char16_t) - 1;
  if (length < prefix_length) return false;
  for (size_t i = 0; i < prefix_length; ++i) {
    if (ascii_upper(component[i]) != ascii_upper(temporary_name_prefix[i])) return false;
  }
  return true;
}

bool component_is_valid(const char16_t* component, size_t length) {
  if (length == 0 || length > max_component_units) return false;
  if (component[0] == u'.' && (length == 1 || (length == 2 && component[1] == u'.'))) return false;
  for (size_t i = 0; i < length; ++i) {
    if (is_forbidden_unit(component[i])) return false;
  }
  char16_t last = component[length - 1];
  if (last == u'.' || last == u' ') return false;
  return !is_device_name(component, length) && !is_temporary_name(component, length);
}

}  // namespace

bool entry_name_is_valid(const char16_t* name) {
  size_t start = 0;
  for (size_t at = 0;; ++at) {
    if (at > payload_format::max_name_units) return false;
    if (name[at] != 0 && name[at] != u'\\') continue;
    if (!component_is_valid(name + start, at - start)) return false;
    if (name[at] == 0) return true;
    start = at + 1;
  }
}
