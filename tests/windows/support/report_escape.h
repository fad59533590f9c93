// How the test child writes a value into its one-fact-per-line report: control characters, which
// would break the lines, appear as <hh>.
#pragma once

#include <cstdio>
#include <string>

inline std::string report_escape(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20) {
      char code[8];
      std::snprintf(code, sizeof code, "<%02x>", c);
      out += code;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}
