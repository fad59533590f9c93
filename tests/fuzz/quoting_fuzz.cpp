// The child's command line by round trip: a module path and the launcher's own command line go
// in; what follows element 0 must come out character for character, and a CommandLineToArgvW-
// compatible splitter must give the child the same arguments after element 0 as the launcher got.
// Element 0 is the module path, which the system splits by simpler rules (a quoted name ends at
// the next quote, with no escapes). A path holds no double quote, so the harness drops those from
// it; it must then come back too, unless it ends in a backslash (which no module path does).
// The input is UTF-16LE: the module path, a zero unit, then the launcher's command line (further
// zero units, which no command line holds, are dropped).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "child/command_line.h"
#include "fuzz_support.h"
#include "platform/fake/fake.h"
#include "support/argv_splitter.h"

namespace {
std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string program, line;
  bool in_line = false;
  for (size_t i = 0; i + 1 < size; i += 2) {
    auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (unit == 0) {
      in_line = true;
    } else {
      (in_line ? line : program) += unit;
    }
  }
  program.erase(std::remove(program.begin(), program.end(), u'"'), program.end());
  if (program.empty()) program = u"C:\\tool.exe";  // the system always names the module

  FreshProcess process;
  fake::machine().module_path = program;
  fake::machine().command_line = line;
  FuzzEnd end = run_trapped([] { build_child_command_line(); });
  const std::u16string rest = after_element_zero(line.c_str());
  // The longest the line can be: element 0 quoted with every backslash doubled, and the rest.
  size_t longest = 2 * program.size() + 2 + rest.size();
  if (!end.returned) {
    require(end.aborted && longest > child_command_line.capacity - 1,
            "a command line that fits did not return", end);
    return 0;
  }

  const std::u16string child = child_command_line.text;
  require(after_element_zero(child.c_str()) == rest,
          "what follows element 0 did not come out unchanged", end);
  std::vector<std::u16string> given = split_command_line(line);
  std::vector<std::u16string> split = split_command_line(child);
  require(split.size() == given.size(), "the split gives another number of arguments", end);
  for (size_t i = 1; i < given.size(); ++i) {
    if (split[i] != given[i]) {
      finding("argument " + std::to_string(i) + " came back as [" + narrow(split[i]) + "], not [" +
                  narrow(given[i]) + "]",
              end);
    }
  }
  if (program.back() != u'\\') require(split[0] == program, "element 0 came back changed", end);
  return 0;
}
