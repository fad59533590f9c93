// skorva-pack extract: a payload's files written into a folder as the launcher writes them into
// its target directory, so that the launcher later finds them all in place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "packer/cli/cli.h"
#include "support/payload_bytes.h"

namespace {

namespace fs = std::filesystem;
using payload_test::Entry;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& contents) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

struct PackRun {
  int status;
  std::string out;
  std::string err;
};

PackRun skorva_pack(std::vector<std::string> args) {
  args.insert(args.begin(), "skorva-pack");
  std::vector<const char*> argv;
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  std::ostringstream out, err;
  int status = packer::run_skorva_pack(static_cast<int>(argv.size()), argv.data(), out, err);
  return {status, out.str(), err.str()};
}

// Every file below `directory` as "name=contents", names with '/' and in order.
std::vector<std::string> tree_of(const fs::path& directory) {
  std::vector<std::string> files;
  if (!fs::exists(directory)) return files;
  for (const auto& item : fs::recursive_directory_iterator(directory)) {
    if (!item.is_regular_file()) continue;
    files.push_back(fs::relative(item.path(), directory).string() + "=" + read_file(item.path()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

class Extracting : public ::testing::Test {
 protected:
  void SetUp() override {
    base = fs::path(::testing::TempDir()) /
           ("skorva-extract-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(base);
    fs::create_directories(base);
    payload = base / "app.qev";
    target = base / "target";
  }
  void TearDown() override { fs::remove_all(base); }

  PackRun extract() { return skorva_pack({"extract", payload.string(), target.string()}); }

  static void expect_one_line_refusal(const PackRun& run, const std::string& says) {
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
  }

  fs::path base, payload, target;
};

// An empty file, contents whose CRC-32 is 0, nested and non-ASCII names.
const std::vector<Entry> product = {
    {u"app.exe", "the child"},
    {u"empty", ""},
    {u"lib\\deep\\core.dll", std::string(300000, 'c') + "end"},
    {u"zero.bin", std::string("\x9d\x0a\xd9\x6d", 4)},
    {u"donn\u00e9es\\\u6587\u4ef6.txt", "non-ASCII"},
};
const std::vector<std::string> product_tree = {
    "app.exe=the child",
    "donn\xc3\xa9\x65s/\xe6\x96\x87\xe4\xbb\xb6.txt=non-ASCII",
    "empty=",
    "lib/deep/core.dll=" + std::string(300000, 'c') + "end",
    "zero.bin=" + std::string("\x9d\x0a\xd9\x6d", 4),
};

// The same names and bytes; a second run writes nothing, and a run over a changed tree writes
// back exactly the files that differ, as a start of the launcher would.
TEST_F(Extracting, WritesEveryFileAndLaterOnlyWhatDiffers) {
  write_file(payload, payload_test::packed(product));
  PackRun first = extract();
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, target.string() + ": 5 files, 5 written\n");
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(tree_of(target), product_tree);

  // Files found in place are not even opened for writing: their times stay as they were.
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
  for (const auto& item : fs::recursive_directory_iterator(target)) {
    if (item.is_regular_file()) fs::last_write_time(item.path(), old_time);
  }
  PackRun second = extract();
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, target.string() + ": 5 files, 0 written\n");
  for (const auto& item : fs::recursive_directory_iterator(target)) {
    if (item.is_regular_file()) EXPECT_EQ(fs::last_write_time(item.path()), old_time) << item;
  }

  write_file(target / "app.exe", "THE CHILD");      // same size, other bytes
  write_file(target / "zero.bin", "");              // cut short
  fs::remove(target / "lib" / "deep" / "core.dll");  // removed
  write_file(target / "extra.txt", "not ours");     // never removed
  PackRun repair = extract();
  ASSERT_EQ(repair.status, 0) << repair.err;
  EXPECT_EQ(repair.out, target.string() + ": 5 files, 3 written\n");
  std::vector<std::string> expected = product_tree;
  expected.insert(expected.begin() + 3, "extra.txt=not ours");
  EXPECT_EQ(tree_of(target), expected);
}

// A payload that the launcher would refuse is refused before a byte is written: the files already
// in the folder stay as they were, and no partial file is left beside them.
TEST_F(Extracting, ADamagedPayloadWritesNothing) {
  using payload_test::le;
  using payload_test::outer;
  using payload_test::frame_of;
  using payload_test::record;
  const std::string app = record({u"app.exe", "the child"});
  struct Case {
    const char* what;
    std::string bytes;
    const char* says;
  };
  const Case cases[] = {
      {"a later entry against its checksum",
       outer(frame_of(app + record(u"b.txt", 2, payload_test::stored_crc_of("ok") ^ 1, "ok") +
                      le(0, 2))),
       "entry 'b.txt' does not match its checksum"},
      {"a name that climbs out", payload_test::payload_of({{u"app.exe", "x"}, {u"..\\evil", "x"}}),
       "entry name '..\\evil' is no plain Windows path"},
      {"a drive in a name", payload_test::payload_of({{u"app.exe", "x"}, {u"C:\\evil", "x"}}),
       "is no plain Windows path"},
      {"a device name", payload_test::payload_of({{u"app.exe", "x"}, {u"lib\\nul.txt", "x"}}),
       "is no plain Windows path"},
      {"cut short", payload_test::packed(product).substr(0, 100), "is damaged"},
      {"no payload at all", "just some text", "is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(target);
    write_file(target / "app.exe", "before");
    write_file(payload, c.bytes);
    expect_one_line_refusal(extract(), c.says);
    EXPECT_EQ(tree_of(target), std::vector<std::string>{"app.exe=before"});
    EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 1);
    EXPECT_FALSE(fs::exists(base / "evil"));
  }
  expect_one_line_refusal(
      skorva_pack({"extract", (base / "missing.exe").string(), target.string()}), "missing.exe");
}

// A file that cannot take its place (a folder has its name, or a file stands where a folder must
// be) ends the run in one line; what was written before is whole, and nothing partial is left.
TEST_F(Extracting, AFileThatCannotBeWrittenLeavesNoPartialFile) {
  write_file(payload, payload_test::packed(product));
  fs::create_directories(target / "empty" / "inside");
  PackRun folder_in_the_way = extract();
  expect_one_line_refusal(folder_in_the_way, "'" + (target / "empty").string() + "'");
  EXPECT_EQ(read_file(target / "app.exe"), "the child");
  for (const auto& item : fs::recursive_directory_iterator(target)) {
    EXPECT_EQ(item.path().filename().string().find(".part-"), std::string::npos) << item;
  }

  fs::remove_all(target);
  write_file(target / "lib", "a file where a folder must be");
  expect_one_line_refusal(extract(), "cannot make the folder");
  EXPECT_EQ(read_file(target / "lib"), "a file where a folder must be");
}

TEST_F(Extracting, TheCommandLine) {
  expect_one_line_refusal(skorva_pack({"extract", payload.string()}), "DIR is required");
  expect_one_line_refusal(skorva_pack({"extract"}), "is required");
  PackRun help = skorva_pack({"extract", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("LAUNCHER"), std::string::npos) << help.out;
}

}  // namespace
