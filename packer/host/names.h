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

// Short (8.3) names. On volumes that keep them, Windows gives a name longer than 8.3 a second,
// short name in its folder: the first characters, "~" and a number (LONGNA~1.TXT), or under Wine
// a hash (LONG~DGZ.TXT). A file named like such an alias can be the same file as the long name.
//
// True when `part` (one part of a path) has the form of such an alias: at most eight characters,
// holding a "~" followed to the end by digits or by three letters and digits, then an optional
// extension of at most three characters.
bool has_short_name_form(std::u16string_view part);
// True when `part` is longer than 8.3: more than eight characters before its last dot, more than
// three after it, or more than one dot.
bool longer_than_short_name(std::u16string_view part);

}  // namespace packer
