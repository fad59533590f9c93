// Splits a command line the way CommandLineToArgvW does, for checking what a child would receive.
#pragma once

#include <string>
#include <vector>

// Element 0 is the program name: a quoted run up to the next double quote, or everything up to the
// first space or tab. The other elements follow the runtime's rules: 2n backslashes and a quote give
// n backslashes and toggle quoting, 2n+1 backslashes and a quote give n backslashes and a literal
// quote, other backslashes are literal, "" inside a quoted run is a literal quote, and space and
// tab outside quotes separate arguments.
std::vector<std::u16string> split_command_line(const std::u16string& command_line);
