// Argument quoting by round trip: random argument vectors are joined into the child's command line
// and split again by a CommandLineToArgvW-compatible splitter; every element after the first must
// come back unchanged. Element 0 is the module path, which the system splits by simpler rules (a
// quoted name ends at the next quote, with no escapes). A path holds no double quote, so the
// harness drops those from element 0; it must then come back too, unless it ends in a backslash
// (which no module path does).
// The input is the vector in UTF-16LE with zero units between the elements.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "child/command_line.h"
#include "fuzz_support.h"
#include "support/argv_splitter.h"

namespace {
std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::u16string> arguments(1);
  for (size_t i = 0; i + 1 < size; i += 2) {
    auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (unit == 0) {
      arguments.emplace_back();
    } else {
      arguments.back() += unit;
    }
  }
  std::u16string& program = arguments[0];
  program.erase(std::remove(program.begin(), program.end(), u'"'), program.end());
  std::vector<char16_t*> vector;
  // The longest the joined line can be: every unit a backslash doubled, quotes and separators.
  size_t longest = 0;
  for (auto& argument : arguments) {
    vector.push_back(argument.data());
    longest += 2 * argument.size() + 3;
  }

  FreshProcess process;
  FuzzEnd end =
      run_trapped([&] { join_child_arguments(vector.data(), static_cast<int>(vector.size())); });
  if (!end.returned) {
    require(end.aborted && longest > child_command_line.capacity - 1,
            "joining arguments that fit did not return", end);
    return 0;
  }

  std::vector<std::u16string> split = split_command_line(child_command_line.text);
  require(split.size() == arguments.size(), "the split gives another number of arguments", end);
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (split[i] != arguments[i]) {
      finding("argument " + std::to_string(i) + " came back as [" + narrow(split[i]) + "], not [" +
                  narrow(arguments[i]) + "]",
              end);
    }
  }
  if (program.empty() || program.back() != u'\\') {
    require(split[0] == program, "element 0 came back changed", end);
  }
  return 0;
}
