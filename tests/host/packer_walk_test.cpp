// The packer's walk over a deep tree: the system calls it makes grow with the tree's depth by the
// same amount per level, however deep, counted by strace over the real skorva-pack.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/program_bytes.h"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The system calls of one `skorva-pack payload` over a chain of `depth` folders with two files at
// its bottom; -1 when strace could not count them.
long system_calls_to_pack(const fs::path& base, int depth) {
  fs::path root = base / ("tree" + std::to_string(depth));
  fs::path bottom = root;
  for (int level = 0; level < depth; ++level) bottom /= "d";
  fs::create_directories(bottom);
  write(root / "app.exe", program_bytes());
  write(bottom / "a.txt", "a");
  write(bottom / "b.txt", "b");
  fs::path summary = base / ("calls" + std::to_string(depth));
  std::string command = "strace -f -c -o '" + summary.string() + "' '" SKORVA_PACK_EXECUTABLE
                        "' payload --root '" + root.string() + "' --child app.exe -o '" +
                        (base / "out.payload").string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return -1;
  // The summary's last line: "100.00 seconds usecs/call calls [errors] total".
  std::ifstream in(summary);
  std::string line, total;
  while (std::getline(in, line)) {
    if (line.find(" total") != std::string::npos) total = line;
  }
  std::istringstream fields(total);
  std::string percent, seconds, per_call;
  long calls = -1;
  fields >> percent >> seconds >> per_call >> calls;
  return calls;
}

TEST(PackerWalk, SystemCallsGrowByTheSameAmountPerLevelUpTo500Levels) {
  if (std::system("strace -o /dev/null true >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "strace cannot trace here";
  }
  fs::path base = fs::temp_directory_path() / ("skorva-walk-" + std::to_string(getpid()));
  fs::remove_all(base);
  fs::create_directories(base);
  long at_125 = system_calls_to_pack(base, 125);
  long at_250 = system_calls_to_pack(base, 250);
  long at_500 = system_calls_to_pack(base, 500);
  fs::remove_all(base);
  ASSERT_GT(at_125, 0);
  ASSERT_GT(at_250, at_125);
  ASSERT_GT(at_500, at_250);
  // Linear in the depth, the 250 levels from 250 to 500 cost twice the 125 from 125 to 250; a walk
  // that looked again at every level above each folder would cost four times as much.
  double ratio = static_cast<double>(at_500 - at_250) / static_cast<double>(at_250 - at_125);
  EXPECT_LT(ratio, 2.6) << at_125 << " " << at_250 << " " << at_500 << " calls";
}

}  // namespace
