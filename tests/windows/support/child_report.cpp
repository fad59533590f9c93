/*
 * Scans a report line by line and collects what follows a prefix; looking up a single key takes
 * the first match of that scan.
 */
#include "support/child_report.h"

std::string report_value(const std::string& report, const std::string& key) {
  // The added "=" keeps "arg1" from matching "arg10=x".
  std::vector<std::string> values = report_values(report, key + "=");
  return values.empty() ? "(missing)" : values.front();
}

std::vector<std::string> report_values(const std::string& report, const std::string& prefix) {
  std::vector<std::string> values;
  size_t start = 0;
  while (start < report.size()) {
    size_t end = report.find('\n', start);
    // A last line without a newline still counts.
    if (end == std::string::npos) end = report.size();
    std::string line = report.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, prefix.size(), prefix) == 0) values.push_back(line.substr(prefix.size()));
    start = end + 1;
  }
  return values;
}
