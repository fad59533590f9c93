// The child's command line by round trip: a module path, the launcher's own command line and the
// product's fixed arguments go in. A CommandLineToArgvW-compatible splitter must give the child
// element 0, each fixed argument (with {TARGET_DIR} expanded) and then the same arguments as the
// launcher got; what followed the launcher's element 0 must end the child's line unchanged.
// Element 0 is the module path, which the system splits by simpler rules (a quoted name ends at
// the next quote, with no escapes). A path holds no double quote, so the harness drops those from
// it; it must then come back too, unless it ends in a backslash (which no module path does).
// The input is UTF-16LE: the module path, a zero unit, the launcher's command line, then each
// fixed argument after a zero unit of its own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "child/command_line.h"
#include "fuzz_support.h"
#include "fake/fake.h"
#include "support/argv_splitter.h"
#include "support/test_product.h"

namespace {
std::string narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

const std::u16string target = u"C:\\Target dir";

char16_t upper(char16_t unit) { return unit >= u'a' && unit <= u'z' ? unit - 32 : unit; }

// The fixed argument as the child must receive it: every {TARGET_DIR}, in any letter case, is the
// target directory.
std::u16string expanded(const std::u16string& text) {
  const std::u16string keyword = u"{TARGET_DIR}";
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    bool match = text.size() - i >= keyword.size();
    for (size_t k = 0; match && k < keyword.size(); ++k) match = upper(text[i + k]) == keyword[k];
    if (match) {
      out += target;
      i += keyword.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::u16string> parts(1);
  for (size_t i = 0; i + 1 < size; i += 2) {
    auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (unit == 0) {
      parts.emplace_back();
    } else {
      parts.back() += unit;
    }
  }
  std::u16string program = parts[0];
  program.erase(std::remove(program.begin(), program.end(), u'"'), program.end());
  if (program.empty()) program = u"C:\\tool.exe";  // the system always names the module
  const std::u16string line = parts.size() > 1 ? parts[1] : u"";
  const std::vector<std::u16string> fixed(parts.begin() + std::min<size_t>(parts.size(), 2),
                                          parts.end());

  FreshProcess process;
  fake::machine().module_path = program;
  fake::machine().command_line = line;
  use_fixed_arguments(fixed);
  static CommandLine child_command_line;
  FuzzEnd end = run_trapped(
      [] { build_child_command_line(test_product(), target.c_str(), child_command_line); });
  const std::u16string rest = after_element_zero(line.c_str());
  // The longest the line can be: every part quoted with every backslash doubled, and the rest.
  size_t longest = 2 * program.size() + 3 + rest.size();
  for (const auto& argument : fixed) longest += 2 * expanded(argument).size() + 3;
  if (!end.returned) {
    require(end.aborted && longest > child_command_line.capacity - 1,
            "a command line that fits did not return", end);
    return 0;
  }

  const std::u16string child = child_command_line.text;
  require(child.size() >= rest.size() && child.compare(child.size() - rest.size(), rest.size(),
                                                       rest) == 0,
          "what followed element 0 does not end the child's line unchanged", end);
  if (fixed.empty()) {
    require(after_element_zero(child.c_str()) == rest,
            "without fixed arguments, what follows element 0 is not what the launcher got", end);
  }
  std::vector<std::u16string> expected = split_command_line(line);
  for (size_t i = 0; i < fixed.size(); ++i) {
    expected.insert(expected.begin() + 1 + static_cast<long>(i), expanded(fixed[i]));
  }
  std::vector<std::u16string> split = split_command_line(child);
  require(split.size() == expected.size(), "the split gives another number of arguments", end);
  for (size_t i = 1; i < expected.size(); ++i) {
    if (split[i] != expected[i]) {
      finding("argument " + std::to_string(i) + " came back as [" + narrow(split[i]) +
                  "], not [" + narrow(expected[i]) + "]",
              end);
    }
  }
  if (program.back() != u'\\') require(split[0] == program, "element 0 came back changed", end);
  return 0;
}
