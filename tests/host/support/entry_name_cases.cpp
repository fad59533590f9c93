/*
 * Holds a fixed table of entry names with the verdict expected of each, and turns a name into a
 * Linux path. Validity and whether Linux can hold the name are separate columns, so rows can be
 * picked by the second and still be checked against the first.
 */
#include "support/entry_name_cases.h"

#include <algorithm>

#include "packer/host/names.h"

namespace entry_name_cases {

namespace {

// The length rows repeat the letter c, which is one byte in UTF-8 as well as one UTF-16 unit. A
// component of 255 units is therefore also 255 bytes, the longest file name that common Linux file
// systems take.
std::u16string repeated(size_t count, char16_t unit) { return std::u16string(count, unit); }

// Four components of 255 units and their three separators: 1023 units.
std::u16string longest_name() {
  std::u16string c = repeated(255, u'c');
  return c + u"\\" + c + u"\\" + c + u"\\" + c;
}

}  // namespace

const std::vector<Case>& cases() {
  // The two flags are valid, then on_linux: "nul.txt" is refused yet is an ordinary file name on
  // Linux, so it has false, true. The limits are tested from both sides, 255 against 256 units in
  // a component and 1023 against 1024 in a name, so a changed limit means changing both rows. The
  // 1024-unit name is 3 * 255 + 1 + 254 units and 4 separators; no component passes 255, so only
  // the total length makes it invalid.
  static const std::vector<Case> table = {
      // Sound names.
      {"plain", u"app.exe", true, true},
      {"nested", u"dir\\sub\\file.txt", true, true},
      {"non-ASCII and a surrogate pair", u"donn\u00e9es\\\u6587\u4ef6 \U0001F600.txt", true, true},
      {"leading dot", u".hidden", true, true},
      {"leading space", u" leading space", true, true},
      {"dots inside", u"a..b\\c.d.e", true, true},
      {"DEL is no control character here", u"del\u007f", true, true},
      {"device-like but longer", u"console", true, true},
      {"COM10", u"com10", true, true},
      {"LPT without a digit", u"lpt", true, true},
      {"NUL with a superscript", u"NUL\u00B2", true, true},
      {"component of 255 units", repeated(255, u'c'), true, true},
      {"name of 1023 units", longest_name(), true, true},
      // Climbing out of the target directory, or starting above it.
      {"dot-dot first", u"..\\..\\escape.txt", false, false},
      {"dot-dot inside", u"a\\..\\..\\b.txt", false, false},
      {"dot-dot alone", u"..", false, false},
      {"dot", u".", false, false},
      {"dot inside", u"a\\.\\b", false, false},
      {"forward slashes", u"../x", false, false},
      {"drive prefix", u"C:\\abs.txt", false, false},
      {"drive-relative", u"C:abs.txt", false, true},
      {"root prefix", u"\\abs.txt", false, false},
      {"UNC prefix", u"\\\\server\\share\\x", false, false},
      {"empty component", u"a\\\\b", false, false},
      {"trailing separator", u"a\\", false, false},
      // Streams, devices and names Windows would store under another name.
      {"alternate stream", u"file.txt:stream", false, true},
      {"trailing dot", u"x.", false, true},
      {"trailing dot on a folder", u"sub.\\x", false, true},
      {"trailing space", u"name ", false, true},
      {"less-than", u"a<b", false, true},
      {"greater-than", u"a>b", false, true},
      {"double quote", u"say \"hi\"", false, true},
      {"bar", u"a|b", false, true},
      {"question mark", u"why?", false, true},
      {"asterisk", u"*.txt", false, true},
      {"tab", u"tab\there", false, true},
      {"unit 1", u"a\u0001b", false, true},
      {"unit 31", u"a\u001fb", false, true},
      {"CON", u"CON", false, true},
      {"nul.txt", u"nul.txt", false, true},
      {"nul .txt", u"nul .txt", false, true},
      {"device as a folder", u"Aux\\x", false, true},
      {"device with two extensions", u"prn.tar.gz", false, true},
      {"conin$", u"conin$", false, true},
      {"CONOUT$.log", u"CONOUT$.log", false, true},
      {"com1", u"com1", false, true},
      {"COM9.log", u"COM9.log", false, true},
      {"COM0", u"COM0", false, true},
      {"Lpt1", u"Lpt1", false, true},
      {"LPT superscript two", u"Lpt\u00B2.log", false, true},
      {"COM superscript one", u"COM\u00B9.txt", false, true},
      {"device deeper down", u"nul.txt\\x", false, true},
      // The launcher's temporary names, for a file or a folder, in any letter case.
      {"temporary name", u".skorva-0123456789abcdef", false, true},
      {"temporary name in upper case", u"lib\\.SKORVA-X", false, true},
      {"temporary name as a folder", u".Skorva-\\app.exe", false, true},
      {"temporary prefix cut short", u".skorva", true, true},
      {"temporary prefix not first", u"a.skorva-1", true, true},
      // Lengths.
      {"component of 256 units", repeated(256, u'c'), false, false},
      {"name of 1024 units",
       repeated(255, u'c') + u"\\" + repeated(255, u'c') + u"\\" + repeated(255, u'c') + u"\\x\\" +
           repeated(254, u'c'),
       false, true},
  };
  // The table is built on the first call and lives until the program ends, so callers may keep
  // references to its rows.
  return table;
}

// Meant for rows with on_linux set. Others would change meaning: "\abs.txt" would become an
// absolute path, and the empty component in "a\\b" would vanish when Linux resolves it.
std::string linux_path(const Case& c) {
  std::string path = packer::utf16_to_utf8(c.name);
  // Replacing bytes after the conversion is sound because in UTF-8 a byte below 0x80 is always a
  // whole character, so no part of a longer sequence can be taken for a backslash.
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace entry_name_cases
