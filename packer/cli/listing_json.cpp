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

// Any text: a template may hold quotes, and the JSON rules for control characters are kept too.
std::string json_text(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

}  // namespace

std::string listing_as_json(const std::vector<ListedEntry>& entries,
                            const std::vector<std::string>& templates, const std::string& verify) {
  std::string json = "{\"entries\": [";
  for (size_t i = 0; i < entries.size(); ++i) {
    char checksum[9];
    std::snprintf(checksum, sizeof checksum, "%08x", static_cast<unsigned>(entries[i].checksum));
    json += i == 0 ? "\n" : ",\n";
    json += "  {\"name\": " + json_string(entries[i].name_utf8) +
            ", \"size\": " + std::to_string(entries[i].size) + ", \"crc32\": \"" + checksum +
            "\"}";
  }
  json += "\n]";  // never empty: the child is always the first entry
  if (!templates.empty()) {
    json += ",\n\"templates\": [";
    for (size_t i = 0; i < templates.size(); ++i) {
      json += (i == 0 ? "" : ", ") + json_text(templates[i]);
    }
    json += "]";
  }
  if (!verify.empty()) json += ",\n\"verify\": \"" + verify + "\"";
  return json + "}\n";
}

}  // namespace packer
