// The one table of entry names that every user of the name rule is tested against: the rule
// itself, the packer over a real folder, `list` over a hand-made payload, and the launcher's
// unpacking loop over the fake platform.
#pragma once

#include <string>
#include <vector>

namespace entry_name_cases {

struct Case {
  const char* what;
  std::u16string name;  // "\" between components
  bool valid;
  // The name can be made as a path in a Linux folder ("\" as "/"), so the packer meets it.
  bool on_linux;
};

const std::vector<Case>& cases();

// The name as a relative Linux path.
std::string linux_path(const Case& c);

}  // namespace entry_name_cases
