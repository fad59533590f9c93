/*
 * Runs the `build` command through skorva_pack with a command line that is acceptable except for
 * the options a case changes, then checks the exit status, the error text and the files left
 * behind. A case usually starts from arguments(), is altered by set_option or by appended words,
 * and ends in expect_one_line_refusal and expect_nothing_written. The kit folder of the fixture
 * holds no launcher, so options that are accepted still end in a refusal, and the "no prebuilt
 * launcher" message is how a test recognises them. The IconGroup tests need no folder and call
 * icon_resources directly with made-up PNG headers.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "packer/cli/cli.h"
#include "packer/image/resources.h"
#include "packer/payload/directory_packer.h"
#include "packer/product/builder.h"
#include "support/pack_run.h"
#include "support/program_bytes.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a new folder with a program root and a kit. The process id in the name keeps
// test processes that run at the same time apart; tests within one process reuse the same path,
// one after another.
class ProductBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    base = fs::path(::testing::TempDir()) / ("skorva-build-" + std::to_string(getpid()));
    // Clears whatever an interrupted run with the same process id left behind; a path that does
    // not exist is no error here.
    fs::remove_all(base);
    fs::create_directories(base / "root");
    // The kit gets a `lib` folder but no launcher.exe. Adding one would break the tests that
    // expect an accepted command line to stop at the kit.
    fs::create_directories(base / "kit" / "lib");
    // The temporary stream closes at the end of this statement, so the child is fully on disk
    // before a test starts the tool.
    std::ofstream(base / "root" / "app.exe") << program_bytes("the child");
  }
  void TearDown() override { fs::remove_all(base); }

  // Returns a complete command line, with one option changed if `option` is not empty. Only the
  // option decides this: an empty `value` is still passed on, which is how a case gives an empty
  // template.
  std::vector<std::string> arguments(const std::string& option = "", const std::string& value = "") {
    std::vector<std::string> args = {"build",     "--root",    (base / "root").string(),
                                      "--child",   "app.exe",   "-o",
                                      (base / "App.exe").string(), "--company", "Example",
                                      "--product", "App",       "--version", "1.2.3.4",
                                      "--kit",     (base / "kit").string()};
    if (!option.empty()) set_option(args, option, value);
    return args;
  }

  // Gives the option this value, replacing the one it has or adding it.
  static void set_option(std::vector<std::string>& args, const std::string& option,
                         const std::string& value) {
    // Compares whole words, values included, so a value in the list must not be spelled like an
    // option. The option found must have a value after it, because the next element is overwritten
    // without a check.
    auto at = std::find(args.begin(), args.end(), option);
    if (at != args.end()) {
      *(at + 1) = value;
    } else {
      args.push_back(option);
      args.push_back(value);
    }
  }

  // A refusal: status 2, nothing on standard output, one line on standard error that holds `says`.
  static void expect_one_line_refusal(const PackRun& run, const char* says) {
    // The refused and the accepted cases both come through here, since a missing launcher also
    // gives status 2; only the text in `says` tells them apart.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(says), std::string::npos) << run.err;
    // Exactly one newline means that the message is ended properly and that no usage text or
    // second error follows it.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }

  // Nothing is left beside the output after a refusal: no executable, no scratch folder.
  void expect_nothing_written() {
    // Looks only at the direct children of the folder and allows just the names the tests create
    // themselves. An App.exe or a scratch folder under another name fails, and the name is
    // printed.
    for (const auto& item : fs::directory_iterator(base)) {
      std::string name = item.path().filename().string();
      EXPECT_TRUE(name == "root" || name == "kit" || name == "args") << name;
    }
  }

  fs::path base;
};

TEST_F(ProductBuild, RefusalsAreOneLineAndWriteNothing) {
  // `says` is matched as a part of the message. The longer texts therefore also fix how the option
  // and its value are quoted, while the shorter ones check only the reason.
  struct Case {
    const char* option;
    const char* value;
    const char* says;
  };
  // Each of the four numbers has to fit in 16 bits: 65536 is one past the largest, 65535. An empty
  // number, as in 1..3.4 or after a final dot, is refused as well. `{}` counts as a keyword with
  // an empty name, not as plain text.
  const Case cases[] = {
      {"--version", "1.2.3", "--version '1.2.3' is not four numbers"},
      {"--version", "1.2.3.4.5", "is not four numbers"},
      {"--version", "1.2.3.65536", "is not four numbers"},
      {"--version", "1.x.3.4", "is not four numbers"},
      {"--file-version", "1..3.4", "--file-version '1..3.4' is not four numbers"},
      {"--product-version", "1.2.3.4.", "is not four numbers"},
      {"--template", "{CACHE_DIR}\\{NOPE}\\x", "has the unknown keyword {NOPE}"},
      {"--template", "{}", "has the unknown keyword {}"},
      {"--template", "C:\\{CACHE_DIR", "has an unfinished keyword {CACHE_DIR"},
      {"--template", "", "the template is empty"},
      {"--company", "Bad\tName", "--company holds a control character"},
      {"--kit", "/nonexistent-kit", "no prebuilt launcher at '/nonexistent-kit/launcher.exe'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.value);
    // The folder is shared by the whole loop, so a file left by one case is reported again in the
    // cases after it; the first trace is the one to look at.
    expect_one_line_refusal(skorva_pack(arguments(c.option, c.value)), c.says);
    expect_nothing_written();
  }
}

// What the target directory is made of: each value the template puts in must be one folder name,
// and the template's own text must be possible in a Windows path. A refusal is one line naming
// the option and the reason, status 2, and nothing written. What passes these checks goes on to
// the kit, which the test does not have: that refusal shows the names were taken.
TEST_F(ProductBuild, NamesInTheTargetDirectoryAreCheckedBeforeAnythingIsWritten) {
  struct Case {
    // A list rather than one pair, because whether a name is checked can depend on the template
    // given with it. The options are applied in this order.
    std::vector<std::pair<std::string, std::string>> options;
    const char* says;  // nullptr: taken
  };
  // One more than the limit: 256 ASCII letters become 256 UTF-16 units, against the 255 allowed.
  const std::string long_name(256, 'n');
  // A name is checked only if the template uses it: a company of `..` is refused with {Company} in
  // the template but taken when the template has only {PRODUCT}. The colon rule allows a single
  // letter at the start, so `C:\` passes while `CC:\` and `1:\` do not. A lone `}` is taken here,
  // unlike in --arg. Variable names are tried on both sides of the limit, with 1019 and 1020
  // letters.
  const Case cases[] = {
      {{{"--company", ""}}, "--company is empty"},
      {{{"--company", ".."}}, "--company is '.' or '..'"},
      {{{"--company", "."}}, "--company is '.' or '..'"},
      {{{"--company", "a\\b"}}, "--company holds a slash or a backslash"},
      {{{"--company", "a/b"}}, "--company holds a slash or a backslash"},
      {{{"--product", "My: App"}}, "--product holds one of < > : \" | ? *"},
      {{{"--product", "Why?"}}, "--product holds one of"},
      {{{"--product", "Say \"hi\""}}, "--product holds one of"},
      {{{"--product", "a<b"}}, "--product holds one of"},
      {{{"--product", "a>b"}}, "--product holds one of"},
      {{{"--product", "a|b"}}, "--product holds one of"},
      {{{"--product", "a*"}}, "--product holds one of"},
      {{{"--product", "Bad\x01Name"}}, "--product holds a control character"},
      {{{"--product", "Dots..."}}, "--product ends in a dot or a space"},
      {{{"--product", "Trailing "}}, "--product ends in a dot or a space"},
      {{{"--company", "CON"}}, "--company is a name that Windows keeps for a device"},
      {{{"--company", "nul.txt"}}, "--company is a name that Windows keeps for a device"},
      {{{"--company", "Com1"}}, "--company is a name that Windows keeps for a device"},
      {{{"--company", long_name}}, "--company is longer than 255 UTF-16 units"},
      {{{"--company", "bad\xff"}}, "--company is not valid UTF-8"},
      {{{"--template", "{cache_dir}\\{Company}"}, {"--company", ".."}}, "--company is '.'"},
      {{{"--template", "{CACHE_DIR}\\{PRODUCT}"}, {"--company", ".."}}, nullptr},
      {{{"--template", "{CACHE_DIR}\\{COMPANY}"}, {"--product", "Why?"}}, nullptr},
      {{{"--template", "{CACHE_DIR}\\{FILE_VERSION}\\{PRODUCT_VERSION}"},
        {"--file-version", "1.2.3.4"}, {"--product-version", "0.0.0.0"}},
       nullptr},
      {{{"--template", "{CACHE_DIR}\\a?b"}}, "--template holds '?', which no Windows path can"},
      {{{"--template", "{CACHE_DIR}\\<x>"}}, "--template holds '<'"},
      {{{"--template", "{CACHE_DIR}\\x>"}}, "--template holds '>'"},
      {{{"--template", "{CACHE_DIR}\\a|b"}}, "--template holds '|'"},
      {{{"--template", "{CACHE_DIR}\\*"}}, "--template holds '*'"},
      {{{"--template", "{CACHE_DIR}\\\"x\""}}, "--template holds '\"'"},
      {{{"--template", "{CACHE_DIR}\\a\tb"}}, "--template holds a control character"},
      {{{"--template", "{CACHE_DIR}\\a:b"}}, "--template holds a colon that is not a drive"},
      {{{"--template", "{HOME}:x"}}, "--template holds a colon that is not a drive"},
      {{{"--template", "CC:\\x"}}, "--template holds a colon that is not a drive"},
      {{{"--template", "1:\\x"}}, "--template holds a colon that is not a drive"},
      {{{"--template", "\\\\?\\C:\\x"}}, "--template holds '?'"},
      {{{"--template", "C:\\Apps\\{PRODUCT}"}}, nullptr},
      {{{"--template", "c:\\{PRODUCT}"}}, nullptr},
      {{{"--template", "{PROGRAM_DIR}\\..\\cache"}}, nullptr},
      {{{"--template", "{PROGRAM_DIR}/../cache/{VERSION}"}}, nullptr},
      {{{"--template", "{TEMP}\\x}y"}}, nullptr},
      // {ENV:NAME}: the name is letters, digits and '_', in a keyword of any letter case; the
      // colon of the keyword is no colon of the template's text.
      {{{"--template", "{ENV:MYAPP_CACHE}\\{VERSION}"}}, nullptr},
      {{{"--template", "{env:Cache_2}"}}, nullptr},
      {{{"--template", "{ENV:" + std::string(1019, 'N') + "}"}}, nullptr},
      {{{"--template", "{ENV:MY-CACHE}\\x"}},
       "template '{ENV:MY-CACHE}\\x' has {ENV:MY-CACHE}, whose variable name is not 1 to 1019 "
       "letters, digits and '_'"},
      {{{"--template", "{ENV:}"}}, "has {ENV:}, whose variable name is not"},
      {{{"--template", "{Env:A B}"}}, "has {Env:A B}, whose variable name is not"},
      {{{"--template", "{ENV:%TEMP%}"}}, "whose variable name is not"},
      {{{"--template", "{ENV:A:B}"}}, "whose variable name is not"},
      {{{"--template", "{ENV:\xc3\x84}"}}, "whose variable name is not"},
      {{{"--template", "{ENV:" + std::string(1020, 'N') + "}"}}, "whose variable name is not"},
      {{{"--template", "{ENVIRONMENT}"}}, "has the unknown keyword {ENVIRONMENT}"},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so an option set by one case cannot reach the next.
    std::vector<std::string> args = arguments();
    std::string shown;
    for (const auto& [option, value] : c.options) {
      // Replaces --company and --product, which are in the usual arguments, and appends --template
      // and the two version options, which are not.
      set_option(args, option, value);
      shown += option + " '" + value + "' ";
    }
    SCOPED_TRACE(shown);
    PackRun run = skorva_pack(args);
    // A null `says` still expects a refusal, the one from the empty kit, which the command reaches
    // only after the names have been accepted.
    expect_one_line_refusal(run, c.says != nullptr ? c.says : "no prebuilt launcher");
    expect_nothing_written();
  }
}

// --arg: each text is checked before anything is written, in the order given, and the refusal
// names the text; one that passes goes on to the kit, which the test does not have. --arg takes
// exactly one value each time, even one that starts with a dash; --windowed takes none.
TEST_F(ProductBuild, FixedArgumentsAndWindowedAreRefusedInOneLineBeforeAnythingIsWritten) {
  struct Case {
    // Appended as they stand, not through set_option, which would overwrite an earlier --arg and
    // could not leave one without its value.
    std::vector<std::string> extra;  // added after the usual arguments
    const char* says;                // nullptr: taken
  };
  // The texts come after a command line that is valid without them, so a lone `--arg` really is
  // the last word and has no value to take. The long accepted case mixes a keyword in lower case,
  // a space, a leading dash and an empty text; the last one uses the joined form with `=`.
  const Case cases[] = {
      {{"--arg", "{CACHE_DIR}\\x"}, "--arg '{CACHE_DIR}\\x' is refused: the keyword '{CACHE_DIR}'"},
      {{"--arg", "{TARGET_DIR"}, "--arg '{TARGET_DIR' is refused: the keyword '{TARGET_DIR' is"},
      {{"--arg", "x}"}, "--arg 'x}' is refused: a '}' closes no keyword"},
      {{"--arg", "bad\xff"}, "is refused: it is not valid UTF-8"},
      {{"--arg", "fine", "--arg", "{Product}"}, "--arg '{Product}' is refused"},
      {{"--arg", "{Product}", "--arg", "}"}, "--arg '{Product}' is refused"},  // the first one
      {{"--arg"}, "--arg"},
      {{"--arg", "one", "two"}, "two"},  // a second value is no part of --arg
      {{"--arg", "{target_dir}\\app\\index.js", "--arg", "two words", "--arg", "--mode",
        "--arg", "", "--windowed"},
       nullptr},
      {{"--arg=-x"}, nullptr},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = arguments();
    std::string shown;
    for (const std::string& extra : c.extra) {
      args.push_back(extra);
      shown += "'" + extra + "' ";
    }
    SCOPED_TRACE(shown);
    PackRun run = skorva_pack(args);
    expect_one_line_refusal(run, c.says != nullptr ? c.says : "no prebuilt launcher");
    // Some expected texts are as short as "two" or "--arg", so this also makes sure that the
    // refusal did not come from the kit, which would mean the argument had been accepted.
    if (c.says != nullptr) {
      EXPECT_EQ(run.err.find("no prebuilt launcher"), std::string::npos) << run.err;
    }
    expect_nothing_written();
  }
}

// The version 9.9 has two numbers instead of four. A refusal that quotes it shows that the lines
// of the file were read as arguments.
TEST_F(ProductBuild, ArgumentFilesHoldOneArgumentPerLine) {
  std::vector<std::string> args = arguments("--version", "9.9");
  std::ofstream file(base / "args");
  file << "# a comment, then the arguments after the command\n\n";
  // Starts at 1 because args[0] is the command `build`, which stays on the real command line in
  // front of the `@` word.
  for (size_t i = 1; i < args.size(); ++i) file << args[i] << "\n";
  // Closed before the tool runs, since text still in the stream's buffer would be missing from the
  // file it reads.
  file.close();
  PackRun run = skorva_pack({"build", "@" + (base / "args").string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("--version '9.9'"), std::string::npos) << run.err;

  PackRun missing = skorva_pack({"build", "@" + (base / "no-such-file").string()});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("cannot read the argument file"), std::string::npos) << missing.err;
}

// Makes just enough of a PNG for its size to be read: 8 bytes of signature, 4 of chunk length, 4
// of chunk name, 8 for width and height, and 20 of filler, 44 bytes in all. The length 16 is given
// because the literal contains zero bytes, which would otherwise end the string early.
std::string fake_png(uint32_t width, uint32_t height) {
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (uint32_t value : {width, height}) {
    // PNG stores numbers with the highest byte first, so a width of 256 is written as 00 00 01 00.
    for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((value >> shift) & 0xFF);
  }
  return png + std::string(20, 'p');
}

// Reads a little-endian number of up to 4 bytes by going from its last byte to its first: 2C 00
// gives 0, then 44. The cast stops bytes from 0x80 up from being sign-extended where char is
// signed. The caller must keep the range inside `data`.
uint32_t le(const std::string& data, size_t at, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(data[at + i]);
  return value;
}

TEST(IconGroup, EntriesNameTheImagesBySizeAndId) {
  std::vector<packer::IconImage> images = {{"a.png", fake_png(16, 16)},
                                           {"b.png", fake_png(256, 256)}};
  std::vector<packer::Resource> resources = packer::icon_resources(images);
  // Fatal on a wrong count, because the checks below index up to resources[2].
  ASSERT_EQ(resources.size(), 3u);
  for (size_t i = 0; i < images.size(); ++i) {
    EXPECT_EQ(resources[i].type, packer::resource_type::icon);
    EXPECT_EQ(resources[i].id, i + 1);
    EXPECT_EQ(resources[i].data, images[i].png);
  }
  const std::string& group = resources[2].data;
  EXPECT_EQ(resources[2].type, packer::resource_type::group_icon);
  // The group is a 6-byte header and one 14-byte entry per image, so 34 bytes for two images.
  EXPECT_EQ(group.size(), 6u + 14u * images.size());
  EXPECT_EQ(le(group, 0, 2), 0u);
  EXPECT_EQ(le(group, 2, 2), 1u);  // an icon, not a cursor
  EXPECT_EQ(le(group, 4, 2), 2u);
  EXPECT_EQ(static_cast<unsigned char>(group[6]), 16);
  // The width has a single byte in the entry, which cannot hold 256.
  EXPECT_EQ(static_cast<unsigned char>(group[6 + 14]), 0);  // 256 pixels are written as 0
  for (size_t i = 0; i < images.size(); ++i) {
    // The second entry starts at 20, so its bit depth is at 26, its byte count at 28 and its id at
    // 32. The id has to equal that of the icon resource checked above, as it is the only link
    // between the entry and its image.
    size_t entry = 6 + 14 * i;
    EXPECT_EQ(le(group, entry + 6, 2), 32u);
    EXPECT_EQ(le(group, entry + 8, 4), images[i].png.size());
    EXPECT_EQ(le(group, entry + 12, 2), i + 1);
  }
}

TEST(IconGroup, RefusalsNameTheFileAndItsSize) {
  struct Case {
    std::vector<packer::IconImage> images;
    const char* says;
  };
  // Its 42 characters are the byte count the first case expects, so a change to this text must be
  // made there too.
  std::string text = "not a png at all, just text of some length";
  // The 512x512 image is square, so it can fail only for being too large; the 32x16 one is small
  // enough and fails for its shape. Two images of one size are refused by naming the second file.
  const Case cases[] = {
      {{{"notes.txt", text}}, "icon 'notes.txt' (42 bytes) is not a PNG image"},
      {{{"wide.png", fake_png(32, 16)}}, "icon 'wide.png' (44 bytes) is 32x16 pixels"},
      {{{"huge.png", fake_png(512, 512)}}, "icon 'huge.png' (44 bytes) is 512x512 pixels"},
      {{{"a.png", fake_png(32, 32)}, {"b.png", fake_png(32, 32)}},
       "icon 'b.png' (44 bytes) is a second image of 32x32 pixels"},
      {{}, "an icon needs 1 to 255 images"},
  };
  for (const Case& c : cases) {
    try {
      packer::icon_resources(c.images);
      // Reached only if nothing was thrown. An exception of another type is not caught here and
      // fails the test by itself.
      ADD_FAILURE() << "accepted: " << c.says;
    } catch (const packer::PackError& error) {
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
    }
  }
}

}  // namespace
