// Icons and manifests as people have them: an .ico file taken as it is, one large PNG scaled into
// the standard sizes, elevation and a manifest of the user's own; and what `list` shows of them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "packer/image/icon_scaling.h"
#include "packer/image/manifest.h"
#include "packer/image/resources.h"
#include "packer/payload/directory_packer.h"
#include "packer/product/builder.h"
#include "support/pack_run.h"
#include "support/pe_fixture.h"
#include "support/program_bytes.h"

namespace fs = std::filesystem;

namespace {

// Appends the low `bytes` bytes of the value, lowest first, as icon and bitmap fields have them:
// the value 0x0102 in 2 bytes is appended as 02 01. Higher bytes are dropped without a word, and
// `bytes` may be at most 4, since shifting a uint32_t by 32 or more is undefined.
void put_le(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The inverse of put_le. It starts at the highest byte, so that each step moves what it has up by
// 8 bits. Without the cast a byte of 0x80 or more could be sign-extended and set all the bits
// above it. The caller has to know that `at + bytes` lies within the data.
uint32_t get_le(const std::string& data, size_t at, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(data[at + i]);
  return value;
}

// The start of a PNG: signature and header with the size; the rest is filler.
std::string png_header(uint32_t size) {
  // The length is given because the text holds zero bytes, where a plain C string would end: 8
  // bytes of signature, 4 of chunk length, 4 of chunk name.
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (int i = 0; i < 2; ++i) {
    // PNG numbers have their highest byte first, the reverse of put_le. The width lands in bytes
    // 16 to 19 and the height in 20 to 23; 256 is written as 00 00 01 00.
    for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((size >> shift) & 0xFF);
  }
  // 16 + 8 + 20 makes 44 bytes whatever the size; the test of unsound directories counts on that
  // length.
  return png + std::string(20, 'p');
}

// A bitmap entry as icon files hold them: BITMAPINFOHEADER (the height counts the mask too), the
// pixels and the mask; only its first bytes matter here.
std::string bitmap_entry(uint32_t size, uint16_t bits) {
  std::string bmp;
  put_le(bmp, 40, 4);
  put_le(bmp, size, 4);
  put_le(bmp, 2 * size, 4);
  put_le(bmp, 1, 2);
  put_le(bmp, bits, 2);
  // The fields above take 16 bytes; these 24 complete the 40 that the first field announces.
  bmp += std::string(24, '\0');
  // For 16 pixels at 4 bits: 16 * 16 * 4 / 8 = 128 bytes of pixels and 16 * 4 = 64 of mask, a mask
  // row being padded to 4 bytes.
  return bmp + std::string(size * size * bits / 8 + size * 4, 'b');
}

// The fields of one directory entry and the bytes it leads to. Width and height have one byte
// each, so 256 is written as 0. The entry's size and offset are no members, as icon_file works
// them out from `data`.
struct IcoImage {
  uint8_t width, height, colours, reserved;
  uint16_t planes, bits;
  std::string data;
};

// An icon file: header, directory, then the images in order.
std::string icon_file(const std::vector<IcoImage>& images) {
  std::string ico;
  put_le(ico, 0, 2);
  put_le(ico, 1, 2);
  put_le(ico, static_cast<uint32_t>(images.size()), 2);
  // The first image follows the 6-byte header and the 16-byte entries, with four images at 6 + 64
  // = 70. Each later one starts where the one before it ends, so the images must be appended in
  // the directory's order with nothing between them.
  uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
  for (const IcoImage& image : images) {
    ico += static_cast<char>(image.width);
    ico += static_cast<char>(image.height);
    ico += static_cast<char>(image.colours);
    ico += static_cast<char>(image.reserved);
    put_le(ico, image.planes, 2);
    put_le(ico, image.bits, 2);
    put_le(ico, static_cast<uint32_t>(image.data.size()), 4);
    put_le(ico, offset, 4);
    offset += static_cast<uint32_t>(image.data.size());
  }
  for (const IcoImage& image : images) ico += image.data;
  return ico;
}

// Both kinds of image data, a low bit depth and the size 256 written as 0. The order matters to
// the tests: image 1 begins with a bitmap header, and image 4 has 44 bytes and ends the file.
std::vector<IcoImage> mixed_images() {
  return {{16, 16, 16, 0, 1, 4, bitmap_entry(16, 4)},
          {32, 32, 0, 0, 1, 32, bitmap_entry(32, 32)},
          {48, 48, 0, 0, 1, 32, png_header(48)},
          {0, 0, 0, 0, 1, 32, png_header(256)}};
}

// One icon resource for each image, with ids counted from 1, and after them the group that refers
// to them by id.
TEST(IconFile, ItsImagesAndDirectoryFieldsGoIntoTheGroupAsTheyAre) {
  const std::vector<IcoImage> images = mixed_images();
  const std::string ico = icon_file(images);
  std::vector<packer::Resource> resources = packer::icon_file_resources("app.ico", ico);
  ASSERT_EQ(resources.size(), images.size() + 1);
  for (size_t i = 0; i < images.size(); ++i) {
    EXPECT_EQ(resources[i].type, packer::resource_type::icon);
    EXPECT_EQ(resources[i].id, i + 1);
    EXPECT_EQ(resources[i].data, images[i].data) << "image " << i + 1;
  }
  const packer::Resource& group = resources.back();
  EXPECT_EQ(group.type, packer::resource_type::group_icon);
  EXPECT_EQ(group.id, 1);
  // A group entry has 14 bytes where the file's has 16: the first 12 are the same, then a 2-byte
  // resource id stands in place of the 4-byte file offset.
  ASSERT_EQ(group.data.size(), 6 + 14 * images.size());
  EXPECT_EQ(group.data.substr(0, 6), ico.substr(0, 6));
  for (size_t i = 0; i < images.size(); ++i) {
    SCOPED_TRACE(i);
    // Width, height, colours, reserved, planes, bit depth and size: the file's own bytes.
    EXPECT_EQ(group.data.substr(6 + 14 * i, 12), ico.substr(6 + 16 * i, 12));
    EXPECT_EQ(get_le(group.data, 6 + 14 * i + 12, 2), i + 1);
  }
}

TEST(IconFile, AnUnsoundDirectoryIsRefusedNamingTheFile) {
  const std::string sound = icon_file(mixed_images());
  // Overwrites bytes in a copy of the sound file, so its length and all its other fields stay as
  // they were and the row has that one fault.
  auto with = [&](size_t at, uint32_t value, int bytes) {
    std::string ico = sound;
    for (int i = 0; i < bytes; ++i) ico[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return ico;
  };
  // Within an entry the image's size is at + 8 and its offset at + 12. The last entry starts at
  // 54, so its size is at 62 and its offset at 66; the images begin at 70.
  const size_t first = 6, last = 6 + 16 * 3;  // directory entries
  struct Case {
    const char* name;
    std::string ico;
    const char* says;
  };
  // Several rows sit right at a limit. A cut at 54 bytes leaves room for three of the four entries
  // counted; offset 69 is the directory's last byte; size 45 is one more than the 44 left in the
  // file. 0xFFFFFFF0 plus the first image's 232 bytes would wrap around in 32 bits and seem to
  // fit.
  const Case cases[] = {
      {"no images", with(4, 0, 2), "holds no images"},
      {"directory past the end", sound.substr(0, 6 + 16 * 3), "more than its directory's room"},
      {"more images than the file holds", with(4, 0xFFFF, 2), "more than its directory's room"},
      {"empty image", with(first + 8, 0, 4), "image 1 is empty"},
      {"image within the directory", with(last + 12, 6 + 16 * 4 - 1, 4),
       "image 4 starts within the directory"},
      {"image past the end", with(last + 12, static_cast<uint32_t>(sound.size()), 4),
       "image 4 (44 bytes at "},
      {"size past the end", with(last + 8, 45, 4), "reaches past the end of the file"},
      {"offset far out", with(first + 12, 0xFFFFFFF0u, 4), "reaches past the end of the file"},
      {"neither PNG nor bitmap", with(6 + 16 * 4, 12, 4), "image 1 is neither a PNG nor a bitmap"},
      {"cut header", sound.substr(0, 5), "is not an icon file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      packer::icon_file_resources("app.ico", c.ico);
      // Reached only when nothing was thrown. An exception of another type is not caught below and
      // fails the test as well.
      ADD_FAILURE() << "accepted";
    } catch (const packer::PackError& error) {
      std::string what = error.what();
      // rfind from position 0 can match only at the start, so this asks for a prefix. The size in
      // it is that of the spoiled file, which differs from the sound one where a row cuts it.
      EXPECT_EQ(what.rfind("icon 'app.ico' (" + std::to_string(c.ico.size()) + " bytes) ", 0), 0u)
          << what;
      EXPECT_NE(what.find(c.says), std::string::npos) << what;
    }
  }
}

// An image of `size` pixels, opaque red on its left half and opaque blue on its right, as PNG.
std::string two_colour_png(int size) {
  // The cast makes the product a size_t before it can outgrow an int. The vector starts zeroed,
  // which is why the green byte, p[1], is never set below.
  std::vector<unsigned char> pixels(static_cast<size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      unsigned char* p = &pixels[(static_cast<size_t>(y) * size + x) * 4];
      p[0] = x < size / 2 ? 255 : 0;
      p[2] = x < size / 2 ? 0 : 255;
      p[3] = 255;
    }
  }
  std::string png;
  // The writer passes its output to the callback along with the pointer given here, so the PNG is
  // gathered in the string without a file, in however many pieces it comes. The last argument is
  // the length of a row in bytes.
  stbi_write_png_to_func(
      [](void* context, void* data, int length) {
        static_cast<std::string*>(context)->append(static_cast<char*>(data), length);
      },
      &png, size, size, 4, pixels.data(), size * 4);
  return png;
}

TEST(LargeIcon, A1024PixelPngBecomesSevenDecodablePngsOfTheStandardSizesTheSameEveryTime) {
  const packer::IconImage large{"logo.png", two_colour_png(1024)};
  ASSERT_TRUE(packer::needs_scaling(large));
  const std::vector<packer::IconImage> images = packer::scaled_icon_images(large);
  ASSERT_EQ(images.size(), 7u);
  const int sizes[] = {16, 24, 32, 48, 64, 128, 256};
  for (size_t i = 0; i < images.size(); ++i) {
    SCOPED_TRACE(sizes[i]);
    int width = 0, height = 0, channels = 0;
    unsigned char* pixels =
        stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(images[i].png.data()),
                              static_cast<int>(images[i].png.size()), &width, &height, &channels, 4);
    ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
    EXPECT_EQ(width, sizes[i]);
    EXPECT_EQ(height, sizes[i]);
    // The 4 passed to the decoder sets only the layout of `pixels`; `channels` tells what the PNG
    // itself holds, so this shows that the scaled image kept its alpha channel.
    EXPECT_EQ(channels, 4);
    // Scaled, not cut: the first column is still red and the last blue, both opaque.
    const unsigned char* left = pixels + (static_cast<size_t>(height / 2) * width) * 4;
    // The last pixel of the same row: at width 16 the middle row starts at byte 8 * 16 * 4 = 512,
    // and its last pixel is 15 * 4 = 60 bytes further on.
    const unsigned char* right = left + (width - 1) * 4;
    // The colours may be off by 5 after scaling; the opacity may not change at all.
    EXPECT_GE(left[0], 250);
    EXPECT_LE(left[2], 5);
    EXPECT_GE(right[2], 250);
    EXPECT_LE(right[0], 5);
    EXPECT_EQ(left[3], 255);
    EXPECT_EQ(right[3], 255);
    // The decoder's buffer belongs to the caller. The checks since the null check are EXPECT,
    // which go on after a failure, so this line is still reached.
    stbi_image_free(pixels);
  }
  // The group made of them names each size.
  std::vector<packer::Resource> resources = packer::icon_resources(images);
  ASSERT_EQ(resources.size(), 8u);
  for (size_t i = 0; i < images.size(); ++i) {
    // The width has one byte, so 256 stands there as 0, which the remainder gives. Without the
    // cast 128 could read as -128 where char is signed.
    EXPECT_EQ(static_cast<unsigned char>(resources.back().data[6 + 14 * i]), sizes[i] % 256);
  }
  const std::vector<packer::IconImage> again = packer::scaled_icon_images(large);
  ASSERT_EQ(again.size(), images.size());
  for (size_t i = 0; i < images.size(); ++i) EXPECT_EQ(again[i].png, images[i].png);
}

TEST(LargeIcon, RefusalsNameTheFile) {
  struct Case {
    packer::IconImage image;
    const char* says;
  };
  // Half of a real PNG: its header still says 300x300, a square, so only the decoding can fail.
  std::string cut = two_colour_png(300);
  cut.resize(cut.size() / 2);
  std::string wide = png_header(600);
  // 600 is 00 00 02 58 in bytes 20 to 23; with the last one set to 1 it reads 0x0201, which is
  // 513.
  wide[23] = 1;  // the header's height: 513
  const Case cases[] = {
      {{"wide.png", wide}, "icon 'wide.png' is 600x513 pixels; an image to be scaled into the icon "
                           "sizes must be square"},
      {{"header only.png", png_header(600)}, "does not decode as a PNG"},
      {{"cut.png", cut}, "icon 'cut.png' does not decode as a PNG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    try {
      packer::scaled_icon_images(c.image);
      ADD_FAILURE() << "accepted";
    } catch (const packer::PackError& error) {
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
    }
  }
}

// Asks for highestAvailable, which packer::manifest gives in neither of its two forms tested
// below, so a test that finds this level knows that it was read from this text.
const char own_manifest[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<!-- a manifest of the user's own -->
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <assemblyIdentity type="win32" name="Example.Tool" version="2.0.0.0"/>
  <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3">
    <security>
      <requestedPrivileges>
        <requestedExecutionLevel level="highestAvailable" uiAccess="false"/>
      </requestedPrivileges>
    </security>
  </trustInfo>
</assembly>
)";

TEST(Manifest, AWellFormedAssemblyWithAnIdentityIsTakenAndItsLevelRead) {
  EXPECT_NO_THROW(packer::check_manifest("own.manifest", own_manifest));
  EXPECT_EQ(packer::requested_execution_level(own_manifest), "highestAvailable");
  // The same structure with namespace prefixes and single quotes: a reader that looked for the
  // bare tag names, or for double quotes alone, would fail on it.
  const char prefixed[] =
      "<asmv1:assembly xmlns:asmv1='urn:schemas-microsoft-com:asm.v1' manifestVersion='1.0'>"
      "<asmv1:assemblyIdentity name='A' version='1.0.0.0'/>"
      "<asmv3:trustInfo xmlns:asmv3='urn:schemas-microsoft-com:asm.v3'><asmv3:security>"
      "<asmv3:requestedPrivileges><asmv3:requestedExecutionLevel level='asInvoker'/>"
      "</asmv3:requestedPrivileges></asmv3:security></asmv3:trustInfo></asmv1:assembly>";
  EXPECT_NO_THROW(packer::check_manifest("prefixed.manifest", prefixed));
  EXPECT_EQ(packer::requested_execution_level(prefixed), "asInvoker");
  // The generated one passes the same check, with either level.
  for (bool elevated : {false, true}) {
    std::string generated = packer::manifest("Example Ltd", "My App", elevated);
    EXPECT_NO_THROW(packer::check_manifest("generated", generated));
    EXPECT_EQ(packer::requested_execution_level(generated),
              elevated ? "requireAdministrator" : "asInvoker");
  }
}

TEST(Manifest, MalformedOrWithoutIdentityIsRefusedNamingTheFile) {
  // Pieces for the rows: open + identity + "</assembly>" has the root, namespace, manifest version
  // and identity that the reasons below ask for, so a row built from them is refused for the fault
  // it is named after.
  const std::string open = "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">";
  const std::string identity = "<assemblyIdentity name=\"A\" version=\"1.0.0.0\"/>";
  struct Case {
    const char* name;
    std::string text;
    const char* says;
  };
  // The row with the zero byte gives its length, 11 characters and the zero, as the string would
  // otherwise end before it. The last row is malformed too, yet must be refused for its number of
  // tags: 5000 '<' against a limit of 4096.
  const Case cases[] = {
      {"not XML", "just some text", "is not well-formed XML"},
      {"empty", "", "has no root element"},
      {"unclosed root", open + identity, "is not well-formed XML"},
      {"closing tag mismatched", open + identity + "<a></b></assembly>", "is not well-formed XML"},
      {"unquoted attribute", open + "<assemblyIdentity name=A version=\"1\"/></assembly>",
       "is not well-formed XML"},
      {"attribute twice", open + "<assemblyIdentity name=\"A\" name=\"B\" version=\"1\"/></assembly>",
       "the attribute assemblyIdentity/name is given twice"},
      {"two roots", open + identity + "</assembly><assembly/>", "has a second root element"},
      {"text after the root", open + identity + "</assembly>trailing", "is not well-formed XML"},
      {"zero byte", open + identity + std::string("</assembly>\0", 12), "holds a zero byte"},
      {"another root", "<application>" + identity + "</application>", "its root is not an <assembly>"},
      {"another namespace",
       "<assembly xmlns=\"urn:other\" manifestVersion=\"1.0\">" + identity + "</assembly>",
       "its root is not an <assembly>"},
      {"no manifest version",
       "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\">" + identity + "</assembly>",
       "its manifestVersion is not \"1.0\""},
      {"no identity", open + "</assembly>", "has no <assemblyIdentity>"},
      {"identity without version", open + "<assemblyIdentity name=\"A\"/></assembly>",
       "lacks a name or a version"},
      {"nested far too deep", open + std::string(5000, '<'), "more than 4096 tags"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      packer::check_manifest("own.manifest", c.text);
      ADD_FAILURE() << "accepted";
    } catch (const packer::PackError& error) {
      std::string what = error.what();
      // The name is the one passed to check_manifest, which gets the text separately and so cannot
      // know it otherwise.
      EXPECT_EQ(what.rfind("the manifest 'own.manifest' is refused: ", 0), 0u) << what;
      EXPECT_NE(what.find(c.says), std::string::npos) << what;
    }
  }
}

// An ofstream makes no folders, so those above the file come first. The unnamed stream is closed
// at the end of its statement, so the file is complete when the function returns.
void write(const fs::path& path, const std::string& data) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

// A file that cannot be opened gives an empty string, so a search for text in it fails instead of
// passing unnoticed.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

// Whole builds over a small image shaped like the prebuilt launcher, then `list` on the result.
class ProductIcons : public ::testing::Test {
 protected:
  // The process id keeps test processes that run at the same time apart. Tests within one process
  // share the folder, so it is emptied before each.
  void SetUp() override {
    base = fs::path(::testing::TempDir()) / ("skorva-icons-" + std::to_string(getpid()));
    fs::remove_all(base);
    write(base / "kit" / "launcher.exe", pe_fixture::image());
    // The kit must hold each default icon under the name the packer looks for. These have only a
    // PNG's header: a build can read their size but could not decode them.
    for (int size : packer::default_icon_sizes) {
      write(base / "kit" / packer::default_icon_name(size), png_header(size));
    }
    write(base / "root" / "app.exe", program_bytes("the child"));
  }
  void TearDown() override { fs::remove_all(base); }

  // The extra options follow a command that is complete in itself, so none at all means a build
  // with the defaults. The folder of output() is not made here or in SetUp; each caller makes it.
  std::vector<std::string> arguments(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {
        "build",    "--root",    (base / "root").string(), "--child",   "app.exe",
        "-o",       output().string(), "--company", "Example", "--product", "App",
        "--version", "1.2.3.4",  "--kit",         (base / "kit").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  fs::path output() const { return base / "out" / "App.exe"; }

  // The build succeeds; what `list` says after the entry line.
  std::string built_and_listed(const std::vector<std::string>& extra) {
    fs::create_directories(base / "out");
    PackRun run = skorva_pack(arguments(extra));
    // EXPECT and not ASSERT, since gtest allows ASSERT only in functions that return void. After a
    // failed build the function therefore goes on and returns whatever `list` printed.
    EXPECT_EQ(run.status, 0) << run.err;
    PackRun listed = skorva_pack({"list", output().string()});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.err, "");
    size_t first_line = listed.out.find('\n');
    EXPECT_NE(listed.out.substr(0, first_line).find("\tapp.exe"), std::string::npos) << listed.out;
    // With no newline in the output, npos + 1 wraps to 0 and the whole text is returned, so the
    // caller's comparison shows it.
    return listed.out.substr(first_line + 1);
  }

  fs::path base;
};

TEST_F(ProductIcons, ListShowsTheIconSizesAndTheExecutionLevelOfEachKindOfBuild) {
  write(base / "app.ico", icon_file(mixed_images()));
  write(base / "logo.png", two_colour_png(512));
  write(base / "own.manifest", own_manifest);
  struct Case {
    std::vector<std::string> extra;
    std::string shown;
  };
  const std::string standard =
      "icon sizes: 16x16, 24x24, 32x32, 48x48, 64x64, 128x128, 256x256\n";
  const std::string child = "child: ends with the launcher\n";
  // The .ico row shows the file's own four images: the depth is named for the 4-bit one but not
  // for those of 32 bits, and the width 0 is read as 256. The logo of 512 pixels is scaled, so its
  // row has the same seven sizes as the defaults.
  const Case cases[] = {
      {{}, standard + "execution level: asInvoker\n" + child},
      {{"--icon", (base / "app.ico").string()},
       "icon sizes: 16x16 (4-bit), 32x32, 48x48, 256x256\nexecution level: asInvoker\n" + child},
      {{"--icon", (base / "logo.png").string(), "--uac-admin"},
       standard + "execution level: requireAdministrator\n" + child},
      {{"--manifest", (base / "own.manifest").string()},
       standard + "execution level: highestAvailable\n" + child},
  };
  // Each build writes the same output file, so after the loop it holds the product of the last
  // row. The row with --manifest must stay last, or the search for its text below would look in
  // another product.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extra.empty() ? "defaults" : c.extra[0]);
    EXPECT_EQ(built_and_listed(c.extra), c.shown);
  }
  // A manifest of the user's own is carried byte for byte.
  EXPECT_NE(read(output()).find(own_manifest), std::string::npos);
}

TEST_F(ProductIcons, RefusalsComeBeforeAnythingIsWritten) {
  write(base / "app.ico", icon_file(mixed_images()));
  write(base / "icon-16.png", png_header(16));
  write(base / "broken.manifest", "<assembly>");
  // Accepted by itself, as the test above shows, so in the row with --uac-admin only the
  // combination can be the reason.
  write(base / "own.manifest", own_manifest);
  struct Case {
    std::vector<std::string> extra;
    std::string says;
  };
  // The icon file is paired with a PNG in both orders, as it must be refused whether it comes
  // first or second. missing.manifest is never written.
  const Case cases[] = {
      {{"--icon", (base / "app.ico").string(), "--icon", (base / "icon-16.png").string()},
       "is an icon file, which holds the whole icon: give it alone"},
      {{"--icon", (base / "icon-16.png").string(), "--icon", (base / "app.ico").string()},
       "is an icon file, which holds the whole icon: give it alone"},
      {{"--manifest", (base / "broken.manifest").string()},
       "the manifest '" + (base / "broken.manifest").string() + "' is refused: it is not well-formed"},
      {{"--manifest", (base / "own.manifest").string(), "--uac-admin"},
       "--uac-admin and --manifest are not taken together"},
      {{"--manifest", (base / "missing.manifest").string()}, "cannot read the manifest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    // Each row starts with an empty folder, so a file found afterwards comes from that row's run.
    // The folder has to exist, since fs::is_empty throws on a missing path.
    fs::remove_all(base / "out");
    fs::create_directories(base / "out");
    PackRun run = skorva_pack(arguments(c.extra));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    // One newline in all: the reason is a single line, with nothing printed before or after it.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(fs::is_empty(base / "out"));
  }
}

}  // namespace
