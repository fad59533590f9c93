// Reading the test child's report: one fact per line, "key=value".
#pragma once

#include <string>
#include <vector>

// The value of the first line "key=value", or "(missing)".
std::string report_value(const std::string& report, const std::string& key);
// The rest of every line that starts with `prefix`, in order.
std::vector<std::string> report_values(const std::string& report, const std::string& prefix);
