// Template expansion with random templates and capacities over the fake machine. The input is a
// byte of machine settings, two bytes whose low 13 bits are the capacity (0 to 8191; the target
// directory has 4096), and the template in UTF-16LE. The output buffer is followed by guard units
// that the sanitizer watches, so a read or write past the capacity is a finding; so are an end
// other than a return or an abort, an output without its terminator within the capacity, braces in
// the output, and a result that disagrees with a plain reading of the template:
//   - a template without braces expands to itself when it fits, and to as much of it as fits
//     (with false) when it does not; it never aborts;
//   - a template that expands fully into the fuzzed capacity gives the same output in a buffer
//     larger than any fuzzed one, unless it asks for the temporary directory or the program path,
//     which the system cuts to the room left.
#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "common/ascii_case.h"
#include "fake/fake.h"
#include "support/test_product.h"
#include "target_dir/template.h"

// An expansion that ends the process strands the environment copy that it was inserting; a real
// process end releases it, so a leak is no finding here.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

constexpr size_t guard_units = 16;
constexpr size_t capacity_mask = 0x1FFF;
constexpr uint64_t large_capacity = capacity_mask + 1;

// Bits of the settings byte.
enum : uint8_t {
  no_temp = 1 << 0,
  no_module_path = 1 << 1,
  no_profile = 1 << 2,
  no_local_app_data = 1 << 3,
  parent_digits = 1 << 4,      // SKORVA_ONEFILE_PARENT holds 0042
  parent_not_digits = 1 << 5,  // ... or 12a, which ends the process at {PID}
  published_values = 1 << 6,   // RANDOM, TIME_US and TIME already published
  odd_paths = 1 << 7,  // a long module path, backslashes after the temp path, the profile a root
};

void set_up_machine(uint8_t settings) {
  fake::Machine& m = fake::machine();
  m.temp_available = (settings & no_temp) == 0;
  m.module_path_available = (settings & no_module_path) == 0;
  m.profile_available = (settings & no_profile) == 0;
  m.local_app_data_available = (settings & no_local_app_data) == 0;
  if (settings & (parent_digits | parent_not_digits)) {
    std::u16string parent = (settings & parent_not_digits) ? u"12a" : u"0042";
    fake::set_env(u"SKORVA_ONEFILE_PARENT", &parent);
  }
  if (settings & published_values) {
    const std::u16string random = u"x", time_us = u"000456", time = u"133000000004567000";
    fake::set_env(u"SKORVA_ONEFILE_RANDOM", &random);
    fake::set_env(u"SKORVA_ONEFILE_TIME_US", &time_us);
    fake::set_env(u"SKORVA_ONEFILE_START", &time);
  }
  if (settings & odd_paths) {
    m.module_path = u"C:\\" + std::u16string(300, u'p') + u"\\Tool.EXE";
    m.temp_directory = u"C:\\Temp\\\\\\";
    m.profile_directory = u"C:\\";
  }
}

// The caller's buffer: capacity units, then guard units that nothing may touch.
struct GuardedBuffer {
  std::vector<char16_t> units;
  size_t capacity;

  explicit GuardedBuffer(size_t capacity)
      : units(capacity + guard_units, u'#'), capacity(capacity) {
    ASAN_POISON_MEMORY_REGION(units.data() + capacity, guard_units * sizeof(char16_t));
  }
  ~GuardedBuffer() {
    ASAN_UNPOISON_MEMORY_REGION(units.data() + capacity, guard_units * sizeof(char16_t));
  }
  // The text up to its terminator; npos when there is none within the capacity.
  size_t length() const {
    for (size_t i = 0; i < capacity; ++i) {
      if (units[i] == 0) return i;
    }
    return std::u16string::npos;
  }
};

struct ExpansionRun {
  FuzzEnd end;
  bool result = false;
  std::u16string output;
};

ExpansionRun expand(const std::u16string& spec, size_t capacity) {
  GuardedBuffer buffer(capacity);
  ExpansionRun expansion;
  expansion.end = run_trapped([&] {
    expansion.result = expand_template(buffer.units.data(), spec.c_str(), capacity, test_product());
  });
  const FuzzEnd& end = expansion.end;
  require(end.returned || end.aborted, "an expansion ended with an exit status", end);
  require(captured_stdout().empty() && captured_stderr().empty(), "an expansion wrote a message",
          end);
  if (!end.returned) return expansion;
  if (capacity == 0) {
    require(!expansion.result, "an expansion into no room at all succeeded", end);
    return expansion;
  }
  size_t length = buffer.length();
  require(length != std::u16string::npos, "the output has no terminator within the capacity", end);
  expansion.output.assign(buffer.units.data(), length);
  require(expansion.output.find_first_of(u"{}") == std::u16string::npos,
          "a brace reached the output", end);
  return expansion;
}

bool asks_for_cut_value(const std::u16string& spec) {
  std::u16string upper = spec;
  for (auto& unit : upper) unit = ascii_upper(unit);
  return upper.find(u"TEMP") != std::u16string::npos ||
         upper.find(u"PROGRAM") != std::u16string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint8_t settings = data[0];
  const size_t capacity = (data[1] | (size_t{data[2]} << 8)) & capacity_mask;
  std::u16string spec;
  for (size_t i = 3; i + 1 < size; i += 2) {
    auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (unit == 0) break;
    spec += unit;
  }

  FreshProcess process;
  set_up_machine(settings);
  // The large buffer first: it publishes any generated value, which the small one then reuses.
  ExpansionRun large = expand(spec, large_capacity);
  ExpansionRun small = expand(spec, capacity);

  const bool braces = spec.find_first_of(u"{}") != std::u16string::npos;
  if (!braces) {
    bool fits = spec.size() < capacity;
    require(small.end.returned && small.result == fits,
            "a template of literals alone failed, aborted or succeeded without room", small.end);
    require(small.output == spec.substr(0, capacity == 0 ? 0 : capacity - 1),
            "a template of literals alone did not expand to itself", small.end);
  }
  if (small.end.returned && small.result && !asks_for_cut_value(spec)) {
    require(large.end.returned && large.result && large.output == small.output,
            "a template that expands in a small buffer gives another result in a large one",
            small.end);
  }
  return 0;
}
