#include "packer/cli/listing_json.h"

#include <cstdio>

namespace packer {

namespace {

// Every listed name has passed the entry name rule, which leaves no quote and no control
// character in it: the separator is the one character that JSON asks to escape.
std::string json_string(const std::string& name) {
  std::string quoted = "\"";
  for (char c : name) {
    if (c == '\\') quoted += '\\';
    quoted += c;  // UTF-8 passes through as it is
  }
  return quoted + "\"";
}

}  // namespace

std::string listing_as_json(const std::vector<ListedEntry>& entries) {
  std::string json = "{\"entries\": [";
  for (size_t i = 0; i < entries.size(); ++i) {
    char checksum[9];
    std::snprintf(checksum, sizeof checksum, "%08x", static_cast<unsigned>(entries[i].checksum));
    json += i == 0 ? "\n" : ",\n";
    json += "  {\"name\": " + json_string(entries[i].name_utf8) +
            ", \"size\": " + std::to_string(entries[i].size) + ", \"crc32\": \"" + checksum +
            "\"}";
  }
  return json + "\n]}\n";  // never empty: the child is always the first entry
}

}  // namespace packer
