// The launcher's module path is read from the system once and serves three users: element 0 of the
// child's command line, the launcher's directory (SKORVA_ONEFILE_DIRECTORY) and the template's
// program keywords. Each is held here to what it must see around the buffer's edge.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "child/command_line.h"
#include "child/launch.h"
#include "common/own_process.h"
#include "fake/fake.h"
#include "support/process_state.h"
#include "support/test_product.h"
#include "target_dir/template.h"

namespace {

class ModulePath : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    forget_process_state();
    reset_test_product();
  }
  void TearDown() override { reset_test_product(); }

  static std::u16string command_line_element_zero() {
    static CommandLine line;
    build_child_command_line(test_product(), u"", line);
    return line.text;
  }
  static std::u16string expanded(const char16_t* spec) {
    static PathBuffer output;
    EXPECT_TRUE(expand_template(output.text, spec, output.capacity, test_product()))
        << fake::utf8(spec);
    return output.text;
  }
};

TEST_F(ModulePath, EveryUserSeesThePathWholeUpTo4096UnitsAndTheDirectoryBeyond) {
  // A directory and "\tool.exe" (9 units): the directory stays exact while a cut takes units of
  // the file name only.
  for (size_t length : {size_t{4095}, size_t{4096}, size_t{4097}}) {
    SCOPED_TRACE(length);
    SetUp();
    const std::u16string directory = u"C:\\" + std::u16string(length - 3 - 9, u'd');
    const std::u16string path = directory + u"\\tool.exe";
    ASSERT_EQ(path.size(), length);
    fake::machine().module_path = path;
    fake::machine().command_line = u"tool";

    // The template writes into the target directory's 4096 units, so {PROGRAM} keeps 4095 of them
    // at most, as it always did; the directory it names is whole.
    EXPECT_EQ(expanded(u"{PROGRAM}"), path.substr(0, std::min<size_t>(length, 4095)));
    EXPECT_EQ(expanded(u"{PROGRAM_DIR}"), directory);
    // Element 0 names the launcher itself: whole up to 4096 units, cut as the system cuts beyond.
    EXPECT_EQ(command_line_element_zero(), path.substr(0, std::min<size_t>(length, 4096)));
    EXPECT_EQ(std::u16string(test_launcher_directory()), directory);
    EXPECT_EQ(fake::calls_starting_with("module_file_name").size(), 1u);
  }
}

// A read that fails is not kept: the user that met it gets no path (the directory is empty), and
// the next use asks the system again.
TEST_F(ModulePath, AFailedReadIsAskedAgainByTheNextUse) {
  fake::fail("module_file_name", fake::error::not_enough_memory, u"", 1);
  EXPECT_EQ(std::u16string(test_launcher_directory()), u"");
  EXPECT_EQ(command_line_element_zero(), u"C:\\Apps\\tool.exe");
  EXPECT_EQ(std::u16string(test_launcher_directory()), u"C:\\Apps");
  EXPECT_EQ(fake::calls_starting_with("module_file_name").size(), 2u);
}

}  // namespace
