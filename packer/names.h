// Entry names: the conversions between the host's UTF-8 file names and the payload's UTF-16 names,
// and the key under which Windows takes two names for one file. The rule one name must meet is
// payload/entry_name.h, shared with the launcher.
#pragma once

#include <string>
#include <string_view>

namespace packer {

// The conversions of common/utf.h, strict: malformed UTF-8 (overlong forms, encoded surrogates,
// values beyond U+10FFFF) and unpaired surrogates throw std::invalid_argument.
std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);

// A key under which two names compare equal exactly when Windows takes them for one file: each
// code unit upper-cased on its own, as the file system's case table does.
std::u16string case_key(std::u16string_view name);

}  // namespace packer
