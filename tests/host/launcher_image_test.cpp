// The launcher image writer over a small image shaped like the prebuilt launcher: the sections it
// adds and the headers that must agree with them, the prebuilt launchers it refuses, and whole
// builds through the command line, byte for byte.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/folder_marker.h"
#include "common/product_data.h"
#include "packer/cli/cli.h"
#include "packer/image/launcher_image.h"
#include "packer/image/pe_image.h"
#include "packer/image/resources.h"
#include "packer/payload/directory_packer.h"
#include "packer/payload/lister.h"
#include "packer/product/builder.h"
#include "payload/entry_index.h"
#include "support/pack_run.h"
#include "support/pe_fixture.h"
#include "support/program_bytes.h"

namespace fs = std::filesystem;
using pe_fixture::get_le;
using pe_fixture::set_le;

namespace {

// The pointer reaches into the string's own buffer, so it holds only while that string lives and
// keeps its size. The tests here pass named strings or strings kept in a struct, not temporaries.
const unsigned char* bytes_of(const std::string& data) {
  return reinterpret_cast<const unsigned char*>(data.data());
}

// Only the first 24 bytes are PNG: the signature, the IHDR chunk's length and name, and the two
// dimensions. The literal holds zero bytes, so its length of 16 is given explicitly; without it
// the string would end after the signature.
std::string fake_png(uint32_t size, char fill) {
  std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  // Width, then height, both the same number and both big-endian as PNG has them: 256 becomes 00
  // 00 01 00 twice.
  for (int i = 0; i < 2; ++i) {
    for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((size >> shift) & 0xFF);
  }
  // The filler's length depends on the size, so images of different sizes tend to differ in length
  // too: 16 gives 22 filler bytes and 46 in all, 32 gives 24 and 48. The 46 is no multiple of 8,
  // so the data after it needs padding to be aligned.
  return png + std::string(20 + size % 7, fill);
}

// Two icons with their group, a manifest and a version, enough to give the resource directory
// several types and, under the icon type, several ids.
std::vector<packer::Resource> some_resources() {
  std::vector<packer::Resource> resources =
      packer::icon_resources({{"a.png", fake_png(16, 'a')}, {"b.png", fake_png(32, 'b')}});
  // The manifest (type 24 in Windows) goes in before the version (type 16), so the list is not in
  // ascending order of type. The section writer has to order the types itself, which the walk of
  // the directory below checks.
  resources.push_back({packer::resource_type::manifest, 1, packer::manifest("Co", "Pr")});
  resources.push_back({packer::resource_type::version, 1,
                       packer::version_resource({"Co", "Pr", "D", "1.2.3.4", "5.6.7.8", "App",
                                                 "(C) Co"})});
  return resources;
}

TEST(LauncherImage, TwoSectionsAtTheEndAndHeadersThatAgree) {
  const std::string launcher = pe_fixture::image();
  // No multiple of a page or of the file alignment, so the exact virtual size, 0x1234, and the
  // rounded raw size, 0x2000, can be told apart.
  const std::string data(0x1234, 'd');
  const std::vector<packer::Resource> resources = some_resources();
  const std::string out = packer::write_launcher_image(launcher, data, resources, 0, false);
  packer::PeImage image = packer::read_pe_image(bytes_of(out), out.size());
  // The fixture brings two sections of its own. The assertion guards the indexing below, where 2
  // and 3 are the added ones.
  ASSERT_EQ(image.sections.size(), 4u);
  // The launcher's own bytes are untouched but for the header fields below.
  EXPECT_EQ(out.substr(pe_fixture::size_of_headers, pe_fixture::file_size - pe_fixture::size_of_headers),
            launcher.substr(pe_fixture::size_of_headers));
  const packer::ImageSection& skorva = image.sections[2];
  const packer::ImageSection& rsrc = image.sections[3];
  EXPECT_EQ(skorva.name, ".skorva");
  // The old SizeOfImage is the first address behind the launcher's own sections, so the first
  // added section starts exactly there.
  EXPECT_EQ(skorva.virtual_address, pe_fixture::size_of_image);
  EXPECT_EQ(skorva.virtual_size, data.size());
  EXPECT_EQ(skorva.raw_offset, 0x1000u);  // the launcher's 0x800 bytes rounded up to the page
  EXPECT_EQ(skorva.raw_size, 0x2000u);    // a multiple of the page size
  // Initialized data (0x40) that can be read (0x40000000), with neither the write nor the execute
  // flag.
  EXPECT_EQ(skorva.characteristics, 0x40000040u);
  EXPECT_EQ(out.substr(skorva.raw_offset, data.size()), data);
  EXPECT_EQ(rsrc.name, ".rsrc");
  EXPECT_EQ(rsrc.virtual_address, pe_fixture::size_of_image + 0x2000);  // next page boundary
  EXPECT_EQ(rsrc.raw_offset, skorva.raw_offset + skorva.raw_size);
  EXPECT_EQ(rsrc.characteristics, 0x40000040u);
  // Nothing may follow the last section. The launcher check refuses an image with bytes after it,
  // and a table that disagreed with the file's length would show here.
  EXPECT_EQ(rsrc.raw_offset + rsrc.raw_size, out.size());
  EXPECT_EQ(out.size() % 0x200, 0u);
  // SizeOfImage is the end of the last section rounded up to the section alignment, 0x1000. It
  // follows the virtual size, not the raw size.
  EXPECT_EQ(image.size_of_image, (rsrc.virtual_address + rsrc.virtual_size + 0xFFF) / 0x1000 * 0x1000);
  // Offset 8 of the optional header is SizeOfInitializedData. It counts raw sizes, so it grows by
  // the padded sizes of both new sections, not by the bytes of data in them.
  size_t optional = pe_fixture::optional_header;
  EXPECT_EQ(get_le(out, optional + 8, 4),
            pe_fixture::initialized_data + skorva.raw_size + rsrc.raw_size);
  // Data directory 2 is the resource table. A loader finds the resources through it and not
  // through the section's name, so it has to give the same address and size as the section header.
  EXPECT_EQ(packer::data_directory(image, bytes_of(out), 2),
            std::make_pair(rsrc.virtual_address, rsrc.virtual_size));
  EXPECT_EQ(image.time_stamp, 0u);
  // The checksum field sits at offset 64. The sum counts the field itself as zero, so it can be
  // computed again over the finished file and compared.
  EXPECT_EQ(get_le(out, optional + 64, 4),
            packer::image_checksum(bytes_of(out), out.size(), optional + 64));
  // The fourth argument is the time stamp of the file header. 1700000000 is 0x6553F100, stored low
  // byte first as 00 F1 53 65; the leading zero byte is why the expected string is given its
  // length.
  EXPECT_EQ(packer::write_launcher_image(launcher, data, resources, 1700000000, false).substr(
                pe_fixture::file_header + 4, 4),
            std::string("\x00\xf1\x53\x65", 4));
}

// The added sections start at page multiples in the file, as their addresses do, so that a loader
// can map them from the file instead of reading them whole; the launcher's end is padded with
// zeros up to the first, the product data section's raw size is rounded up to the page, and the
// resource section, last, to the file alignment.
TEST(LauncherImage, TheAddedSectionsStartAtPageMultiplesInTheFile) {
  const std::string launcher = pe_fixture::image();
  const std::vector<packer::Resource> resources = some_resources();
  // The address changes only the data addresses written inside the section, not its length. One
  // size, computed for 0x1000, therefore serves for all the data sizes below, although the section
  // lands at different addresses.
  const size_t resource_size = packer::resource_section(resources, 0x1000).size();
  // Sizes on both sides of a page boundary: 1, 0x200, 0xFFF and 0x1000 bytes each take one page in
  // the file, 0x1001 takes two and 0x2345 takes three.
  for (size_t data_size : {size_t{1}, size_t{0x200}, size_t{0xFFF}, size_t{0x1000}, size_t{0x1001},
                           size_t{0x2345}}) {
    SCOPED_TRACE(data_size);
    const std::string data(data_size, 'd');
    const std::string out = packer::write_launcher_image(launcher, data, resources, 0, false);
    packer::PeImage image = packer::read_pe_image(bytes_of(out), out.size());
    ASSERT_EQ(image.sections.size(), 4u);
    const packer::ImageSection& skorva = image.sections[2];
    const packer::ImageSection& rsrc = image.sections[3];
    for (const packer::ImageSection* section : {&skorva, &rsrc}) {
      EXPECT_EQ(section->raw_offset % 0x1000, 0u) << section->name;
      EXPECT_EQ(section->virtual_address % 0x1000, 0u) << section->name;
    }
    EXPECT_EQ(skorva.raw_offset, 0x1000u);
    // The gap runs from the launcher's end at 0x800 to 0x1000. It belongs to no section, yet its
    // bytes count in the checksum and must be the same in each build.
    EXPECT_EQ(out.substr(pe_fixture::file_size, skorva.raw_offset - pe_fixture::file_size),
              std::string(skorva.raw_offset - pe_fixture::file_size, '\0'));
    EXPECT_EQ(skorva.raw_size, (data_size + 0xFFF) / 0x1000 * 0x1000);
    // With 0x1000 bytes of data there is no padding and both sides are empty strings. The position
    // is still inside the file then, because the resource section follows, so substr does not
    // throw.
    EXPECT_EQ(out.substr(skorva.raw_offset + data_size, skorva.raw_size - data_size),
              std::string(skorva.raw_size - data_size, '\0'));
    EXPECT_EQ(rsrc.raw_offset, skorva.raw_offset + skorva.raw_size);
    // The last section needs no page padding since no section starts after it: a resource section
    // of 0x201 bytes would take 0x400 in the file, not 0x1000.
    EXPECT_EQ(rsrc.raw_size, (resource_size + 0x1FF) / 0x200 * 0x200);
    EXPECT_EQ(out.size(), rsrc.raw_offset + rsrc.raw_size);
    EXPECT_EQ(get_le(out, pe_fixture::optional_header + 8, 4),
              pe_fixture::initialized_data + skorva.raw_size + rsrc.raw_size);
    EXPECT_EQ(get_le(out, pe_fixture::optional_header + 64, 4),
              packer::image_checksum(bytes_of(out), out.size(), pe_fixture::optional_header + 64));
  }
}

// A windowed product is the console one with the subsystem made Windows GUI and the checksum
// summed again over that: no other byte differs.
TEST(LauncherImage, AWindowedProductDiffersOnlyInItsSubsystemAndChecksum) {
  const std::string launcher = pe_fixture::image();
  const std::string console =
      packer::write_launcher_image(launcher, "data", some_resources(), 0, false);
  const std::string windowed =
      packer::write_launcher_image(launcher, "data", some_resources(), 0, true);
  // The subsystem is a two-byte field right behind the four-byte checksum. In it 2 means Windows
  // GUI and 3 means Windows console.
  const size_t subsystem = pe_fixture::optional_header + 68;
  const size_t checksum = pe_fixture::optional_header + 64;
  EXPECT_EQ(get_le(console, subsystem, 2), 3u);  // the launcher's own: console
  EXPECT_EQ(get_le(windowed, subsystem, 2), 2u);
  EXPECT_EQ(get_le(windowed, checksum, 4),
            packer::image_checksum(bytes_of(windowed), windowed.size(), checksum));
  // One 16-bit word is lower by one and the length is the same, so the two sums have to differ.
  // Equal ones would mean that the checksum was taken before the subsystem was changed.
  EXPECT_NE(get_le(windowed, checksum, 4), get_le(console, checksum, 4));
  ASSERT_EQ(windowed.size(), console.size());
  std::string console_rest = console, windowed_rest = windowed;
  // Both fields are blanked in copies of both images, so that a single comparison covers the
  // remaining bytes. The replacements keep the length, and the offsets stay valid.
  for (std::string* image : {&console_rest, &windowed_rest}) {
    image->replace(checksum, 4, 4, '\0');
    image->replace(subsystem, 2, 2, '\0');
  }
  EXPECT_EQ(console_rest, windowed_rest);
}

// A walk of the resource directory as the loader does it: type, id, language, data entry.
TEST(LauncherImage, TheResourceDirectoryLeadsToEveryResource) {
  const std::vector<packer::Resource> resources = some_resources();
  // Any address other than zero will do. The data entries hold addresses in the image, not offsets
  // in the section, and this value is subtracted again below to find the bytes.
  const uint32_t rva = 0x7000;
  const std::string section = packer::resource_section(resources, rva);
  // Reads one directory table: a 16-byte header with the count of named entries at 12 and of
  // numbered ones at 14, then 8 bytes per entry, an id and an offset from the start of the
  // section. The check inside is an EXPECT because an ASSERT cannot return from a function that
  // has a result.
  auto entries = [&](size_t directory) {
    std::vector<std::pair<uint32_t, uint32_t>> list;
    size_t named = get_le(section, directory + 12, 2), ids = get_le(section, directory + 14, 2);
    EXPECT_EQ(named, 0u);
    for (size_t i = 0; i < ids; ++i) {
      size_t at = directory + 16 + 8 * i;
      list.push_back({static_cast<uint32_t>(get_le(section, at, 4)),
                      static_cast<uint32_t>(get_le(section, at + 4, 4))});
    }
    return list;
  };
  std::vector<std::pair<uint16_t, uint16_t>> found;
  uint32_t previous_type = 0;
  for (auto [type, type_offset] : entries(0)) {
    EXPECT_GT(type, previous_type);  // ascending, as the loader's search needs
    previous_type = type;
    // The high bit marks an offset that leads to another table. It is masked off before the offset
    // is used, and at the language level it has to be clear, since a data entry follows there.
    ASSERT_TRUE(type_offset & 0x80000000u);
    for (auto [id, id_offset] : entries(type_offset & 0x7FFFFFFF)) {
      ASSERT_TRUE(id_offset & 0x80000000u);
      auto languages = entries(id_offset & 0x7FFFFFFF);
      // Each resource is written in a single language. The assertion also protects the access to
      // the first element.
      ASSERT_EQ(languages.size(), 1u);
      EXPECT_EQ(languages[0].first, packer::resource_language);
      size_t entry = languages[0].second;
      ASSERT_FALSE(entry & 0x80000000u);
      // A data entry starts with the address and the size of the bytes. Only the address is
      // relative to the image; the offsets in the tables are relative to the section.
      uint32_t data_rva = static_cast<uint32_t>(get_le(section, entry, 4));
      uint32_t size = static_cast<uint32_t>(get_le(section, entry + 4, 4));
      EXPECT_EQ(data_rva % 8, 0u);
      // Looked up by type and id, as the directory's order is not the list's. Comparing the bytes
      // then shows that an entry leads to its own resource and not to a neighbour's.
      auto want = std::find_if(resources.begin(), resources.end(), [&](const packer::Resource& r) {
        return r.type == type && r.id == id;
      });
      ASSERT_NE(want, resources.end());
      EXPECT_EQ(section.substr(data_rva - rva, size), want->data);
      found.push_back({static_cast<uint16_t>(type), static_cast<uint16_t>(id)});
    }
  }
  // The loop only proves that what the directory names is in the list. The count shows a resource
  // that was left out.
  EXPECT_EQ(found.size(), resources.size());
}

TEST(VersionResource, TextsArriveUnchangedInTheirNodes) {
  // Texts that a resource script would need escapes for: quotes, a backslash and a letter outside
  // ASCII, given as UTF-8 and expected as UTF-16. The version part 65535 is the largest that fits
  // the 16 bits it gets.
  packer::VersionTexts texts{"Say \"hi\" C:\\dir", "Caf\xc3\xa9", "Desc", "1.20.0.0",
                             "2.0.65535.7",        "Quill",      "(C) me"};
  std::string resource = packer::version_resource(texts);
  // A version node starts with three 16-bit words: its length, its value's length and its type.
  // The root's length covers the whole resource.
  EXPECT_EQ(get_le(resource, 0, 2), resource.size());
  EXPECT_EQ(get_le(resource, 2, 2), 52u);  // the fixed part's size
  // Three words and 16 UTF-16 units make 38 bytes. Values start at multiples of 4, so the fixed
  // part is at 40.
  size_t fixed = 6 + 2 * 16;               // after the key "VS_VERSION_INFO" and its zero
  fixed = (fixed + 3) / 4 * 4;
  // The signature that opens the fixed part. It also proves that the offset computed above is
  // right before the version numbers are read relative to it.
  EXPECT_EQ(get_le(resource, fixed, 4), 0xFEEF04BDu);
  EXPECT_EQ(get_le(resource, fixed + 8, 4), 0x00010014u);   // file version 1.20
  EXPECT_EQ(get_le(resource, fixed + 12, 4), 0x00000000u);  // .0.0
  EXPECT_EQ(get_le(resource, fixed + 16, 4), 0x00020000u);  // product version 2.0
  EXPECT_EQ(get_le(resource, fixed + 20, 4), 0xFFFF0007u);  // .65535.7
  // Gives the bytes as they lie in the resource, low byte first, so that plain string searches and
  // comparisons work on it.
  auto utf16 = [](const std::u16string& text) {
    std::string out;
    for (char16_t unit : text) {
      out += static_cast<char>(unit & 0xFF);
      out += static_cast<char>(unit >> 8);
    }
    return out;
  };
  // An empty text stands for a node that only holds other nodes: its key and alignment are
  // checked, and the value checks are skipped.
  struct Value {
    std::u16string key, text;
  };
  // The caller gives just "Quill"; the resource adds ".exe" for OriginalFilename and keeps the
  // bare name for InternalName. The key 000004B0 is language 0 and code page 0x04B0, which is
  // 1200, UTF-16, both in hexadecimal.
  const Value values[] = {{u"CompanyName", u"Say \"hi\" C:\\dir"}, {u"ProductName", u"Caf\u00e9"},
                          {u"FileVersion", u"1.20.0.0"},          {u"OriginalFilename", u"Quill.exe"},
                          {u"InternalName", u"Quill"},            {u"LegalCopyright", u"(C) me"},
                          {u"StringFileInfo", u""},               {u"000004B0", u""}};
  for (const Value& value : values) {
    // The closing zero is part of the search, so a longer key that merely begins with this one
    // does not match.
    size_t key = resource.find(utf16(value.key + u'\0'));
    ASSERT_NE(key, std::string::npos);
    // Back over the three words in front of the key, to the start of the node.
    size_t node = key - 6;
    EXPECT_EQ(node % 4, 0u);
    if (value.text.empty()) continue;
    EXPECT_EQ(get_le(resource, node + 2, 2), value.text.size() + 1);  // in units, with the zero
    // The text starts at the first multiple of 4 behind the key and its zero. CompanyName is at 6
    // in its node and takes 24 bytes, so it ends at 30 and its text starts at 32.
    size_t text_at = (key + 2 * (value.key.size() + 1) + 3) / 4 * 4;
    EXPECT_EQ(resource.substr(text_at, 2 * (value.text.size() + 1)), utf16(value.text + u'\0'));
    // A node's length ends with the text's zero and leaves out the padding before the next node.
    // For CompanyName that is 32 bytes up to the text and 16 units of text, 64 in all.
    EXPECT_EQ(get_le(resource, node, 2), text_at + 2 * (value.text.size() + 1) - node);
  }
  // The key and its zero take 24 bytes. The value holds the language in the low word and the code
  // page in the high one, and has to agree with the name of the string table, 000004B0, for
  // Windows to find the texts.
  size_t translation = resource.find(utf16(std::u16string(u"Translation") + u'\0'));
  ASSERT_NE(translation, std::string::npos);
  EXPECT_EQ(get_le(resource, (translation + 24 + 3) / 4 * 4, 4), 0x04B00000u);
}

// An image that has to be refused, with a label for the trace and a part of the message that names
// the reason. The list serves both the writer itself and the whole command line.
struct Hostile {
  const char* what;
  std::string image;
  const char* says;
};

// Apart from the first three, the cases are the good fixture image with one thing wrong, so that
// the reason given can only come from that change.
std::vector<Hostile> hostile_launchers() {
  using namespace pe_fixture;
  const std::string good = image();
  // Each call works on a fresh copy of the good image, so changes do not add up. The last argument
  // is the width of the field in bytes.
  auto with = [&](size_t at, uint64_t value, int count) {
    std::string out = good;
    set_le(out, at, value, count);
    return out;
  };
  size_t table_end = section_table + 40 * section_count;
  // Five characters replace five in the second header's name field, so the offsets behind it stay
  // as they are.
  std::string renamed_rsrc = good;
  renamed_rsrc.replace(section_table + 40, 5, ".rsrc");
  // The last section's addresses end one page below 4 GiB: the product's data fits there, its
  // resources would start at 4 GiB.
  std::string addresses_near_4_gib = good;
  // In a section header the virtual size is at 8 and the address at 12. The size is chosen so that
  // both add up to 0xFFFFF000, and SizeOfImage is moved to the same end, so that the two still
  // agree and only the lack of room is left as a reason.
  uint64_t last_address = get_le(good, section_table + 40 + 12, 4);
  set_le(addresses_near_4_gib, section_table + 40 + 8, 0xFFFFF000 - last_address, 4);
  set_le(addresses_near_4_gib, optional_header + 56, 0xFFFFF000, 4);
  // Some values sit just past a limit: the two new section headers need 80 bytes, so 79 are one
  // too few; 17 data directories are one more than PE defines. Offset 45 behind the table lies in
  // the second of the two new headers, so the whole room is checked and not only the first slot.
  // Data directories start at offset 112 with 8 bytes apiece: 16 further on is the resource table,
  // 32 further on the signature. The eight-byte values there hold an address in the low half and a
  // size in the high one.
  return {
      {"empty file", "", "not an executable image"},
      {"one byte", "M", "not an executable image"},
      {"a text file", "This is not a program.\n", "not an executable image"},
      {"DOS header only", good.substr(0, 0x40), "cut short"},
      {"cut inside the file header", good.substr(0, file_header + 10), "cut short"},
      {"cut inside the optional header", good.substr(0, optional_header + 100), "cut short"},
      {"cut inside the section table", good.substr(0, section_table + 50), "section table is cut short"},
      {"cut inside a section", good.substr(0, 0x700), "reaches past the end of the file"},
      {"signature not PE", with(pe_offset, 0x00004550 + 1, 4), "not a PE image"},
      {"signature offset past the end", with(0x3C, 0xFFFFFFF0, 4), "cut short"},
      {"a 32-bit image", with(optional_header, 0x10B, 2), "not a PE32+"},
      {"an x86 image", with(file_header, 0x14C, 2), "not an x86-64 image"},
      {"an ARM64 image", with(file_header, 0xAA64, 2), "not an x86-64 image"},
      {"optional header too short", with(file_header + 16, 100, 2), "optional header is too short"},
      {"too many data directories", with(optional_header + 108, 17, 4), "data directories"},
      {"65535 sections", with(file_header + 2, 0xFFFF, 2), "section table is cut short"},
      {"file alignment zero", with(optional_header + 36, 0, 4), "powers of two"},
      {"file alignment above the section alignment", with(optional_header + 36, 0x2000, 4),
       "file alignment is larger"},
      {"file alignment of 128 KiB", with(optional_header + 36, 0x20000, 4), "file alignment is larger"},
      {"no room for two section headers", with(optional_header + 60, table_end + 79, 4),
       "no room for two more section headers"},
      {"header room not zero", with(table_end + 45, 1, 1), "no room for two more section headers"},
      {"bytes after the last section", good + "overlay", "does not end with its last section"},
      {"a symbol table", with(file_header + 8, 0x700, 4), "not stripped"},
      {"resources already", with(optional_header + 112 + 16, 0x10000002000ull, 8), "already has resources"},
      {"signed already", with(optional_header + 112 + 32, 0x80000000100ull, 8), "signed already"},
      {"a section named .rsrc", renamed_rsrc, "already has a section '.rsrc'"},
      {"sections out of address order", with(section_table + 40 + 12, 0x800, 4), "address order"},
      {"SizeOfImage beyond the last section", with(optional_header + 56, 0x4000, 4), "SizeOfImage"},
      {"a section past the end of the file", with(section_table + 40 + 20, 0xFFFFFF00, 4),
       "reaches past the end"},
      {"addresses that end one page below 4 GiB", addresses_near_4_gib, "does not fit a 4 GiB image"},
  };
}

TEST(LauncherImage, HostilePrebuiltLaunchersAreRefusedWithTheirReason) {
  // The unchanged fixture has to pass first; otherwise the refusals below would say nothing about
  // the changes made to it.
  ASSERT_NO_THROW(packer::check_launcher_image(pe_fixture::image()));
  for (const Hostile& h : hostile_launchers()) {
    SCOPED_TRACE(h.what);
    // Only ImageDamaged counts as a refusal. Another exception leaves the try block and fails the
    // test, and so does a return without one.
    try {
      packer::write_launcher_image(h.image, "data", some_resources(), 0, false);
      ADD_FAILURE() << "accepted";
    } catch (const packer::ImageDamaged& error) {
      // The message is checked and not just the refusal: an image turned down by some other check
      // would otherwise hide that the intended one is gone.
      EXPECT_NE(std::string(error.what()).find(h.says), std::string::npos) << error.what();
    }
  }
}

TEST(ImageChecksum, WordsWithEndAroundCarryPlusLengthSkippingTheField) {
  struct Case {
    std::string bytes;
    size_t field;
    uint32_t sum;
  };
  // A field offset of 100 lies past these bytes, so nothing is skipped. In the first case the odd
  // last byte counts as a word with a zero high byte. In the third the four bytes from offset 2
  // are left out, which leaves 0x10 + 0x01. In the last, three words of 0xFFFF give 0x2FFFD, which
  // folds to 0xFFFF and not to zero; the length is added after the folding and is not folded
  // itself.
  const Case cases[] = {
      {std::string("\x01\x02\x03", 3), 100, 0x0201 + 0x0003 + 3},
      {std::string("\xff\xff\x02\x00", 4), 100, 0x0002 + 4},  // 0x10001 folds to 0x0002
      {std::string("\x10\x00\xee\xee\xee\xee\x01\x00", 8), 2, 0x0011 + 8},
      {std::string("\xff\xff\xff\xff\xff\xff", 6), 100, 0xFFFF + 6},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(packer::image_checksum(bytes_of(c.bytes), c.bytes.size(), c.field), c.sum);
  }
}

// Summed piece by piece in any order, pieces starting at odd and even offsets, the checksum is the
// one over the whole file.
TEST(ImageChecksum, PiecesSummedInAnyOrderGiveTheWholeFilesSum) {
  // An odd length, so that the last byte has no partner to form a word with.
  std::string bytes(1001, '\0');
  // A fixed start value gives the same bytes in each run, so a failure can be repeated. The
  // unsigned arithmetic wraps by definition, and the byte is taken from high bits because the low
  // bits of such a generator repeat after a short period.
  uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 23);
  }
  // An odd offset, so the field's four bytes touch three words and share the outer two with their
  // neighbours.
  const size_t field = 101;  // the checksum field, summed as zero
  // The piecewise function is told nothing of the field and sums what it gets, so the field has to
  // be zero in its input. image_checksum is given the offset and leaves the field out itself.
  std::string zeroed = bytes;
  zeroed.replace(field, 4, 4, '\0');
  const uint32_t whole = packer::image_checksum(bytes_of(bytes), bytes.size(), field);
  // The cuts cover one piece alone, odd and even starts, the field as a piece of its own (101 to
  // 105) and pieces of a single byte. The last one cuts at 0 and at the end, which gives empty
  // pieces that must add nothing.
  const std::vector<std::vector<size_t>> cuts = {
      {}, {1}, {2}, {101, 105}, {3, 4, 7, 500, 999, 1000}, {0, 333, 334, 1001}};
  for (const std::vector<size_t>& cut : cuts) {
    std::vector<size_t> edges = {0};
    edges.insert(edges.end(), cut.begin(), cut.end());
    edges.push_back(bytes.size());
    uint64_t sum = 0;
    for (size_t i = edges.size() - 1; i > 0; --i) {  // last piece first
      // The piece's offset in the file goes along because its parity decides whether the first
      // byte is the low or the high half of a word. Without it a piece that starts at an odd
      // offset would be summed with its bytes swapped.
      sum = packer::add_to_image_sum(sum, edges[i - 1], bytes_of(zeroed) + edges[i - 1],
                                     edges[i] - edges[i - 1]);
    }
    // Folding and adding the length wait until the pieces are all in: the length is the whole
    // file's and may enter only once.
    EXPECT_EQ(packer::image_checksum_from_sum(sum, bytes.size()), whole)
        << "cut into " << edges.size() - 1 << " pieces";
  }
}

// Replaces a file that is there already. The stream is a temporary and closes at the end of the
// statement, so the file is complete before a command reads it.
void write(const fs::path& path, const std::string& data) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << data;
}

// A file that cannot be opened reads as an empty string and not as an error, so callers check a
// build's status or the size before they compare contents.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

// Gives each test a kit folder, with the launcher and the default icons, and a root folder with
// the product's files, both below one temporary folder. The tests put their outputs beside the
// two, so an output is not packed as an input.
class Building : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time apart. Within one process the
    // tests use the same folder one after another, so it is emptied before each of them as well as
    // after.
    base = fs::path(::testing::TempDir()) / ("skorva-image-" + std::to_string(getpid()));
    fs::remove_all(base);
    write(base / "kit" / "launcher.exe", pe_fixture::image());
    // The builds here name no icon of their own and take the kit's, so the kit needs one file for
    // each default size.
    for (int size : packer::default_icon_sizes) {
      write(base / "kit" / packer::default_icon_name(size), fake_png(size, 'k'));
    }
    write(base / "root" / "app.exe", program_bytes("the child"));
    // b.txt is written before a.txt, so the order of creation is not the order by name that the
    // listing must show.
    write(base / "root" / "data" / "b.txt", std::string(300000, 'b'));
    write(base / "root" / "data" / "a.txt", "first by name");
    write(base / "root" / "z.bin", std::string(5000, '\x7f'));
  }
  void TearDown() override {
    // One test sets this variable, and a failed assertion there returns early. Cleared here, it
    // cannot put a time stamp into the builds of later tests in the same process.
    unsetenv("SOURCE_DATE_EPOCH");
    fs::remove_all(base);
  }

  // The options common to the builds below; tests append their own behind them. The output's file
  // name matters for comparisons, because the version resource carries it.
  std::vector<std::string> arguments(const fs::path& output) {
    return {"build",       "--root",    (base / "root").string(), "--child", "app.exe",
            "-o",          output.string(), "--company", "Example", "--product", "App",
            "--version",   "1.2.3.4",   "--kit",         (base / "kit").string()};
  }

  fs::path base;
};

TEST_F(Building, ABuiltLauncherListsItsFilesAndCarriesItsTexts) {
  fs::path output = base / "App.exe";
  PackRun run = skorva_pack(arguments(output));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::string built = read(output);
  PackRun listed = skorva_pack({"list", output.string()});
  ASSERT_EQ(listed.status, 0) << listed.err;
  // Child first, then the others in the byte order of their names; checksums by zlib here.
  auto line = [](const std::string& contents, const std::string& name) {
    char crc[9];
    // The CRC is computed here from the contents, independently of the packer. The listing shows a
    // sum of zero as 1, so the expected text does the same; the buffer holds eight hexadecimal
    // digits and the closing zero.
    uLong value = crc32(0L, reinterpret_cast<const Bytef*>(contents.data()),
                        static_cast<uInt>(contents.size()));
    std::snprintf(crc, sizeof crc, "%08lx", value == 0 ? 1ul : value);
    return std::to_string(contents.size()) + "\t" + crc + "\t" + name + "\n";
  };
  EXPECT_EQ(listed.out, line(program_bytes("the child"), "app.exe") +
                            line("first by name", "data\\a.txt") +
                            line(std::string(300000, 'b'), "data\\b.txt") +
                            line(std::string(5000, '\x7f'), "z.bin") +
                            // The template, the kit's icon, the generated manifest's level
                            // and the job.
                            "template: {CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}\n"
                            "icon sizes: 16x16, 24x24, 32x32, 48x48, 64x64, 128x128, 256x256\n"
                            "execution level: asInvoker\n"
                            "child: ends with the launcher\n");
  // Four files and four lines about the launcher: no heading, no blank line and no total.
  EXPECT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 8);

  packer::PeImage image = packer::read_pe_image(bytes_of(built), built.size());
  const packer::ImageSection* section = packer::find_section(image, ".skorva");
  // A null pointer means that the section is missing, and the lines below would follow it.
  ASSERT_NE(section, nullptr);
  ProductParameters p;
  // The virtual size is the exact length of the data; the raw size would hand the reader the page
  // padding as well. The pointers it fills in lead into the built image, so that string has to
  // outlive them.
  ASSERT_TRUE(read_product_data(bytes_of(built) + section->raw_offset, section->virtual_size, p));
  EXPECT_EQ(std::u16string(p.target_template), u"{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}");
  EXPECT_EQ(std::u16string(p.company), u"Example");
  // Only --version was given, so it serves as the file version too.
  EXPECT_EQ(std::u16string(p.file_version), u"1.2.3.4");
  // Two ways to the payload, through the whole image and through the product data, have to give
  // the same address and not merely equal bytes.
  packer::ByteSpan payload = packer::find_payload({bytes_of(built), built.size()});
  EXPECT_EQ(payload.data, p.payload);
  // The one line of a successful build: where, how big, how many files, the payload's size.
  EXPECT_EQ(run.out, output.string() + ": " + std::to_string(built.size()) + " bytes, 4 files in a payload of " +
                         std::to_string(p.payload_size) + " bytes\n");
}

// --arg texts arrive in the fixed-arguments record in the order given, as typed ({TARGET_DIR}
// is the launcher's to expand), an empty one and one that starts with a dash included; without
// --arg there is no such record. --windowed changes the subsystem and nothing the launcher reads.
TEST_F(Building, FixedArgumentsAndWindowedReachTheImage) {
  struct Case {
    std::vector<std::string> extra;
    std::vector<std::u16string> fixed;
    uint32_t subsystem;
  };
  // The list covers an empty text, a text that looks like an option, the form --arg=TEXT and a
  // letter that arrives as UTF-8 and is stored as UTF-16. The last case puts --windowed between
  // two texts, which must not disturb their order.
  const Case cases[] = {
      {{}, {}, 3},
      {{"--windowed"}, {}, 2},
      {{"--arg", "{target_dir}\\data\\x.txt", "--arg", "two words", "--arg", "", "--arg",
        "--mode", "--arg=-\xc3\xa9"},
       {u"{target_dir}\\data\\x.txt", u"two words", u"", u"--mode", u"-\u00e9"},
       3},
      {{"--arg", "b", "--windowed", "--arg", "a"}, {u"b", u"a"}, 2},
  };
  for (const Case& c : cases) {
    // Only for the trace: the quotes keep an empty argument visible.
    std::string shown;
    for (const std::string& extra : c.extra) shown += "'" + extra + "' ";
    SCOPED_TRACE(shown);
    fs::path output = base / "App.exe";
    std::vector<std::string> args = arguments(output);
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    PackRun run = skorva_pack(args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string built = read(output);
    packer::PeImage image = packer::read_pe_image(bytes_of(built), built.size());
    EXPECT_EQ(get_le(built, image.optional_header + 68, 2), c.subsystem);
    EXPECT_EQ(get_le(built, image.optional_header + 64, 4),
              packer::image_checksum(bytes_of(built), built.size(), image.optional_header + 64));
    const packer::ImageSection* section = packer::find_section(image, ".skorva");
    ASSERT_NE(section, nullptr);
    ProductParameters p;
    ASSERT_TRUE(read_product_data(bytes_of(built) + section->raw_offset, section->virtual_size, p));
    ASSERT_EQ(p.fixed_argument_count, c.fixed.size());
    std::vector<std::u16string> stored;
    // The texts lie one after another, each with its closing zero, so "two words" moves the
    // pointer by 10 units. The count ends the loop and not an empty text, as an empty text is a
    // legal argument. With a count of zero the pointer is null and the body does not run.
    for (const char16_t* text = p.fixed_arguments; stored.size() < p.fixed_argument_count;) {
      stored.emplace_back(text);
      text += stored.back().size() + 1;
    }
    EXPECT_EQ(stored, c.fixed);
    if (c.fixed.empty()) EXPECT_EQ(p.fixed_arguments, nullptr);
  }
}

// --child-survives-launcher is an empty record that the launcher reads as the option; list says
// which way the launcher was built.
TEST_F(Building, ChildSurvivesLauncherReachesTheImageAndListNotesIt) {
  // Without the option first, then with it, so both values of the flag and both forms of the last
  // line are seen.
  for (bool survives : {false, true}) {
    SCOPED_TRACE(survives);
    fs::path output = base / "App.exe";
    std::vector<std::string> args = arguments(output);
    if (survives) args.push_back("--child-survives-launcher");
    PackRun run = skorva_pack(args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string built = read(output);
    packer::PeImage image = packer::read_pe_image(bytes_of(built), built.size());
    const packer::ImageSection* section = packer::find_section(image, ".skorva");
    ASSERT_NE(section, nullptr);
    ProductParameters p;
    ASSERT_TRUE(read_product_data(bytes_of(built) + section->raw_offset, section->virtual_size, p));
    EXPECT_EQ(p.child_survives_launcher, survives);

    PackRun listed = skorva_pack({"list", output.string()});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.err, "");
    const std::string job_line = survives
                                     ? "child: survives the launcher (--child-survives-launcher)\n"
                                     : "child: ends with the launcher\n";
    // A listing shorter than the expected line would make the subtraction wrap and substr throw;
    // this reports it as a plain failure instead.
    ASSERT_GE(listed.out.size(), job_line.size());
    EXPECT_EQ(listed.out.substr(listed.out.size() - job_line.size()), job_line);
  }
}

// --no-progress-window is an empty record too; list names it only when it is there, so that the
// listing of every other launcher stays as it was.
TEST_F(Building, NoProgressWindowReachesTheImageAndListNamesIt) {
  for (bool off : {false, true}) {
    SCOPED_TRACE(off);
    fs::path output = base / "App.exe";
    std::vector<std::string> args = arguments(output);
    if (off) args.push_back("--no-progress-window");
    PackRun run = skorva_pack(args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string built = read(output);
    packer::PeImage image = packer::read_pe_image(bytes_of(built), built.size());
    const packer::ImageSection* section = packer::find_section(image, ".skorva");
    ASSERT_NE(section, nullptr);
    ProductParameters p;
    ASSERT_TRUE(read_product_data(bytes_of(built) + section->raw_offset, section->virtual_size, p));
    EXPECT_EQ(p.no_progress_window, off);

    PackRun listed = skorva_pack({"list", output.string()});
    ASSERT_EQ(listed.status, 0) << listed.err;
    // Comparing the end of the listing also proves the absence: without the option the child line
    // has to be the very last one.
    const std::string tail = off ? "child: ends with the launcher\n"
                                   "progress window: none (--no-progress-window)\n"
                                 : "child: ends with the launcher\n";
    ASSERT_GE(listed.out.size(), tail.size());
    EXPECT_EQ(listed.out.substr(listed.out.size() - tail.size()), tail);
  }
}

// --verify stamp is an empty record that the launcher reads as the option; --verify full, the
// default, adds nothing, so its launcher is byte for byte the one built without the option. list
// and list --json name the stamp, and list nothing new for the full check.
TEST_F(Building, VerifyStampReachesTheImageAndListNotesIt) {
  struct Case {
    const char* verify;  // nullptr: not given
    bool by_stamp;
    const char* line;
  };
  // The case without the option has to come first, because its launcher is what the other two are
  // compared with.
  const Case cases[] = {
      {nullptr, false, "child: ends with the launcher\n"},
      {"full", false, "child: ends with the launcher\n"},
      {"stamp", true, "child: ends with the launcher\nverify: stamp (--verify stamp)\n"},
  };
  std::string built_without_option;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verify == nullptr ? "not given" : c.verify);
    // The same path in each round: a different file name would change the version resource and,
    // with it, the bytes.
    fs::path output = base / "App.exe";
    std::vector<std::string> args = arguments(output);
    if (c.verify != nullptr) args.insert(args.end(), {"--verify", c.verify});
    PackRun run = skorva_pack(args);
    ASSERT_EQ(run.status, 0) << run.err;
    std::string built = read(output);
    if (c.verify == nullptr) built_without_option = built;
    // In the first round the image is compared with itself and only sets the standard. "full" then
    // has to match it and "stamp" must not.
    EXPECT_EQ(built == built_without_option, !c.by_stamp);
    packer::PeImage image = packer::read_pe_image(bytes_of(built), built.size());
    const packer::ImageSection* section = packer::find_section(image, ".skorva");
    ASSERT_NE(section, nullptr);
    ProductParameters p;
    ASSERT_TRUE(read_product_data(bytes_of(built) + section->raw_offset, section->virtual_size, p));
    EXPECT_EQ(p.verify_by_stamp, c.by_stamp);

    PackRun listed = skorva_pack({"list", output.string()});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out.substr(listed.out.size() - std::string(c.line).size()), c.line);
    PackRun json = skorva_pack({"list", "--json", output.string()});
    ASSERT_EQ(json.status, 0) << json.err;
    // The templates close a launcher's listing; the mark of the stamp comes after them.
    const std::string json_end = c.by_stamp ? std::string("\"],\n\"verify\": \"stamp\"}\n")
                                            : std::string("\"]}\n");
    EXPECT_EQ(json.out.substr(json.out.size() - json_end.size()), json_end);
  }
  // An unknown value is a usage error with status 2, found before an output file is left behind.
  PackRun refused = skorva_pack([&] {
    std::vector<std::string> args = arguments(base / "Other.exe");
    args.insert(args.end(), {"--verify", "sometimes"});
    return args;
  }());
  EXPECT_EQ(refused.status, 2);
  EXPECT_FALSE(fs::exists(base / "Other.exe"));
}

TEST_F(Building, TheSameTreeGivesTheSameBytesWhateverTheThreadsAndFileTimes) {
  // Goes to the builder directly, where the number of worker threads can be set for each build.
  packer::ProductOptions options;
  options.root = base / "root";
  options.child = "app.exe";
  options.company = "Example";
  options.product = "App";
  // The builder is given the three versions and the description one by one, where the command line
  // tests give only --version.
  options.version = options.file_version = options.product_version = "1.2.3.4";
  options.description = "App";
  options.kit = base / "kit";
  // One file name (the version resource names it) in three folders.
  for (const char* folder : {"one", "four", "dated"}) fs::create_directories(base / folder);
  options.output = base / "one" / "App.exe";
  options.worker_threads = 1;
  std::ostringstream notes;
  packer::build_product(options, notes);

  auto now = fs::file_time_type::clock::now();
  int shift = 0;
  for (const auto& item : fs::recursive_directory_iterator(base / "root")) {
    // Moves each file and folder more than 400 days back, by a different time for each: 9637 hours
    // for the first, 9674 for the second. A time that found its way into the payload would make
    // the second build differ.
    fs::last_write_time(item.path(), now - std::chrono::hours(24 * 400 + 37 * ++shift));
  }
  options.output = base / "four" / "App.exe";
  options.worker_threads = 4;
  packer::build_product(options, notes);
  const std::string one = read(base / "one" / "App.exe");
  // Two files that could not be read would both be empty and compare equal, so the first has to be
  // larger than the bare launcher.
  ASSERT_GT(one.size(), pe_fixture::file_size);
  // A bare truth check, since a failed EXPECT_EQ would print both images in full.
  EXPECT_TRUE(one == read(base / "four" / "App.exe"));

  // The time stamp: 0 unless SOURCE_DATE_EPOCH is set; nothing else changes.
  setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  options.output = base / "dated" / "App.exe";
  packer::build_product(options, notes);
  std::string dated = read(base / "dated" / "App.exe");
  EXPECT_EQ(get_le(one, pe_fixture::file_header + 4, 4), 0u);
  EXPECT_EQ(get_le(dated, pe_fixture::file_header + 4, 4), 1700000000u);
  size_t checksum = pe_fixture::optional_header + 64;
  // The time stamp enters the checksum, so both fields differ. With both taken from the first
  // build, the remainder has to be identical.
  for (size_t at : {pe_fixture::file_header + 4, checksum}) {
    dated.replace(at, 4, one.substr(at, 4));
  }
  EXPECT_TRUE(dated == one);
  // Checked after the three successful builds together: none of them had anything to note.
  EXPECT_EQ(notes.str(), "");
  // The stamp is an unsigned 32-bit field. 4294967296 is two to the 32nd, the first number that no
  // longer fits; cut to 32 bits it would pass as 0.
  for (const char* bad : {"", "soon", "-1", "4294967296", "12345678901"}) {
    setenv("SOURCE_DATE_EPOCH", bad, 1);
    options.output = base / "dated" / "Refused.exe";
    EXPECT_THROW(packer::build_product(options, notes), packer::PackError) << bad;
    EXPECT_FALSE(fs::exists(options.output));
  }
}

TEST_F(Building, ADamagedPrebuiltLauncherIsRefusedInOneLineAndNothingIsWritten) {
  for (const Hostile& h : hostile_launchers()) {
    SCOPED_TRACE(h.what);
    // Replaces the kit's launcher in each round and leaves the rest of the kit and the root
    // intact, so the launcher is the only possible cause.
    write(base / "kit" / "launcher.exe", h.image);
    PackRun run = skorva_pack(arguments(base / "App.exe"));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("the prebuilt launcher '" + (base / "kit" / "launcher.exe").string() +
                           "' cannot be used: "),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(h.says), std::string::npos) << run.err;
    // One line break means one message: the reason is not followed by a second error or by a usage
    // text.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(fs::exists(base / "App.exe"));
  }
  // A launcher that is absent has a message of its own, different from the one for a launcher that
  // cannot be used.
  fs::remove(base / "kit" / "launcher.exe");
  PackRun missing = skorva_pack(arguments(base / "App.exe"));
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("no prebuilt launcher at '" + (base / "kit" / "launcher.exe").string() + "'"),
            std::string::npos)
      << missing.err;
  // The whole folder is looked at and not only App.exe, so a temporary file left by a refused
  // build would show as well. The names are sorted because a directory is walked in no fixed
  // order.
  std::vector<fs::path> left;
  for (const auto& item : fs::directory_iterator(base)) left.push_back(item.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<fs::path>{"kit", "root"}));
}

// The entry index that build stores beside the payload lists the payload's entries exactly, and
// list refuses a launcher whose index, though sound, says otherwise.
TEST_F(Building, ABuiltLauncherCarriesTheIndexOfItsPayloadAndListChecksIt) {
  fs::path output = base / "App.exe";
  ASSERT_EQ(skorva_pack(arguments(output)).status, 0);
  std::string built = read(output);
  // The pointers in the product parameters lead into this buffer. The index's place in the file is
  // computed from that further down, so the string must stay unchanged; the alterations are made
  // in copies.
  const unsigned char* image = bytes_of(built);
  packer::PeImage pe = packer::read_pe_image(image, built.size());
  const packer::ImageSection* section = packer::find_section(pe, ".skorva");
  ASSERT_NE(section, nullptr);
  ProductParameters p;
  ASSERT_TRUE(read_product_data(image + section->raw_offset, section->virtual_size, p));
  ASSERT_NE(p.entry_index, nullptr);
  ASSERT_TRUE(entry_index_is_valid(p.entry_index, p.entry_index_size));
  // Read from the payload itself and not from the index, which makes it an independent list to
  // compare with.
  std::vector<packer::ListedEntry> listed =
      packer::list_payload({p.payload, static_cast<size_t>(p.payload_size)});
  uint64_t offset = first_index_entry;
  IndexEntry entry;
  std::vector<std::string> indexed;
  // Each call fills in one entry and moves the offset on to the next; false ends the walk.
  while (next_index_entry(p.entry_index, p.entry_index_size, offset, entry)) {
    char16_t name[1024];
    copy_index_name(entry, name);
    // Narrowing a name to bytes loses nothing here, as the names in the test tree are ASCII. Size,
    // checksum and name go into one text, so a single comparison covers them and the order.
    indexed.push_back(std::to_string(entry.size) + " " + std::to_string(entry.checksum) + " " +
                      std::string(name, name + entry.name_units));
  }
  std::vector<std::string> expected;
  for (const auto& e : listed) {
    expected.push_back(std::to_string(e.size) + " " + std::to_string(e.checksum) + " " +
                       std::string(e.name.begin(), e.name.end()));
  }
  EXPECT_EQ(indexed, expected);
  ASSERT_EQ(skorva_pack({"list", output.string()}).status, 0);

  // The second entry (data\a.txt) gets another checksum; the index's own checksum is made to
  // match again, or is left as it was.
  size_t index_at = static_cast<size_t>(p.entry_index - image);
  // Past the index's 8-byte head and the first entry's 28 bytes (8 units for app.exe, one more
  // than its letters, and 12 further bytes), then 30 bytes into the second entry (11 units for
  // data\a.txt and 8 bytes): 66 bytes from the index's start.
  size_t second_checksum = index_at + 8 + (2 * 8 + 12) + (2 * 11 + 8);
  for (bool resealed : {true, false}) {
    SCOPED_TRACE(resealed ? "resealed" : "checksum left");
    std::string altered = built;
    altered[second_checksum] ^= 0x01;
    if (resealed) {
      // The index's own checksum covers what follows its 8-byte head and is stored at offset 4,
      // low byte first. Computed again, it makes the altered index sound in itself, so only the
      // comparison with the payload can find the change.
      uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(altered.data() + index_at + 8),
                        static_cast<uInt>(p.entry_index_size - 8));
      for (int i = 0; i < 4; ++i) altered[index_at + 4 + i] = static_cast<char>(crc >> (8 * i));
    }
    write(base / "altered.exe", altered);
    PackRun run = skorva_pack({"list", (base / "altered.exe").string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // The two messages tell the checks apart: a broken checksum is reported as a damaged index,
    // while a sound index that disagrees is reported with the name of the first entry affected.
    EXPECT_EQ(run.err, "skorva-pack: '" + (base / "altered.exe").string() + "' is damaged: " +
                           (resealed ? "its entry index and its payload disagree about 'data\\a.txt'"
                                     : "its entry index is damaged") +
                           "\n");
  }
}

TEST_F(Building, ListTellsAnExecutableWithoutPayloadFromADamagedOne) {
  // The bare fixture is a well-formed image without a product data section. That is reported as no
  // payload, not as damage.
  write(base / "plain.exe", pe_fixture::image());
  PackRun plain = skorva_pack({"list", (base / "plain.exe").string()});
  EXPECT_EQ(plain.status, 2);
  EXPECT_EQ(plain.err, "skorva-pack: '" + (base / "plain.exe").string() +
                           "' holds no payload (an executable without a product data section)\n");
  ASSERT_EQ(skorva_pack(arguments(base / "App.exe")).status, 0);
  std::string built = read(base / "App.exe");
  packer::PeImage image = packer::read_pe_image(bytes_of(built), built.size());
  size_t data = packer::find_section(image, ".skorva")->raw_offset;
  struct Damage {
    const char* what;
    size_t at;
    char byte;
    const char* says;
  };
  // Each case changes one byte of the finished launcher. The third makes the machine number 0x864C
  // out of 0x8664, so the image is refused before its sections matter.
  const Damage damages[] = {
      {"magic", data + 1, 'x', "its product data section breaks the format"},
      {"first tag unknown", data + 8, 11, "its product data section breaks the format"},
      {"machine", pe_fixture::file_header, 0x4c, "not an x86-64 image"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::string damaged = built;
    damaged[d.at] = d.byte;
    write(base / "damaged.exe", damaged);
    PackRun run = skorva_pack({"list", (base / "damaged.exe").string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("is damaged: " + std::string(d.says)), std::string::npos) << run.err;
  }
}

}  // namespace

namespace {

// For ASCII only: each character becomes a unit with a zero high byte. No closing zero is added,
// so the result can be searched for inside a longer text.
std::string utf16_of(const std::string& ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

TEST_F(Building, TheCommandLineAsANewUserMeetsIt) {
  PackRun version = skorva_pack({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("skorva-pack ") + SKORVA_VERSION + "\n");
  PackRun help = skorva_pack({"build", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("@FILE"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--copyright"), std::string::npos) << help.out;

  // -o naming a folder: one line, for build and for payload, and the folder is left alone.
  fs::create_directories(base / "folder.exe");
  for (const std::string& command : {"build", "payload"}) {
    std::vector<std::string> args = arguments(base / "folder.exe");
    // The payload command takes neither texts nor a kit, so its arguments replace the build's
    // instead of adding to them.
    if (command == "payload") args = {"payload", "--root", (base / "root").string(), "--child",
                                      "app.exe", "-o", (base / "folder.exe").string()};
    PackRun run = skorva_pack(args);
    EXPECT_EQ(run.status, 2) << command;
    EXPECT_EQ(run.err, "skorva-pack: refusing '" + (base / "folder.exe").string() +
                           "': the output names a folder\n");
    EXPECT_TRUE(fs::is_directory(base / "folder.exe"));
    // An empty folder also shows that no partly written file was put inside it.
    EXPECT_TRUE(fs::is_empty(base / "folder.exe"));
  }

  // LegalCopyright: made up from the company unless --copyright gives it.
  ASSERT_EQ(skorva_pack(arguments(base / "Default.exe")).status, 0);
  EXPECT_NE(read(base / "Default.exe").find(utf16_of("Copyright (C) Example")), std::string::npos);
  std::vector<std::string> args = arguments(base / "Given.exe");
  args.insert(args.end(), {"--copyright", "(c) 2026 Example Holdings"});
  ASSERT_EQ(skorva_pack(args).status, 0);
  std::string given = read(base / "Given.exe");
  EXPECT_NE(given.find(utf16_of("(c) 2026 Example Holdings")), std::string::npos);
  // The given text replaces the one made from the company; the image must not carry both.
  EXPECT_EQ(given.find(utf16_of("Copyright (C) Example")), std::string::npos);
}

}  // namespace

namespace {

// --template given more than once: the first is the target template, the others are carried in
// their order and listed in it; one template gives the launcher that it always gave. The keeping
// of old versions and run trees is carried as asked.
TEST_F(Building, TemplatesToFallBackOnAreCarriedAndListedInOrder) {
  // The same name in another folder: the name is part of the version resource.
  fs::path one = base / "One.exe", three = base / "Three.exe", again = base / "again" / "One.exe";
  fs::create_directories(base / "again");
  ASSERT_EQ(skorva_pack(arguments(one)).status, 0);
  std::vector<std::string> with_three = arguments(three);
  for (const char* text : {"{ENV:APP_CACHE}\\{VERSION}", "{PROGRAM_DIR}\\cache", "{TEMP}\\App"}) {
    with_three.push_back("--template");
    with_three.push_back(text);
  }
  with_three.insert(with_three.end(), {"--keep-versions", "2", "--keep-run-trees"});
  PackRun run = skorva_pack(with_three);
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> with_one = arguments(again);
  // Names the default template explicitly. The image has to come out the same as without the
  // option, so a single template adds no record of its own.
  with_one.insert(with_one.end(), {"--template", "{CACHE_DIR}\\{COMPANY}\\{PRODUCT}\\{VERSION}"});
  ASSERT_EQ(skorva_pack(with_one).status, 0);
  EXPECT_TRUE(read(again) == read(one));

  std::string built = read(three);
  packer::PeImage image = packer::read_pe_image(bytes_of(built), built.size());
  const packer::ImageSection* section = packer::find_section(image, ".skorva");
  ASSERT_NE(section, nullptr);
  ProductParameters p;
  ASSERT_TRUE(read_product_data(bytes_of(built) + section->raw_offset, section->virtual_size, p));
  EXPECT_EQ(std::u16string(p.target_template), u"{ENV:APP_CACHE}\\{VERSION}");
  // The count is the number of templates after the first. It has to be right before the pointer is
  // moved to the second text below.
  ASSERT_EQ(p.fallback_template_count, 2u);
  EXPECT_EQ(std::u16string(p.fallback_templates), u"{PROGRAM_DIR}\\cache");
  // The texts lie one behind the other: {PROGRAM_DIR}\cache has 19 units and a closing zero, so
  // the next one starts at 20.
  EXPECT_EQ(std::u16string(p.fallback_templates + 20), u"{TEMP}\\App");
  EXPECT_EQ(p.keep_versions, 2u);
  EXPECT_TRUE(p.keep_run_trees);

  PackRun listed = skorva_pack({"list", three.string()});
  ASSERT_EQ(listed.status, 0) << listed.err;
  // The search runs on into the icon line, so a fourth template, or a different order, would break
  // the match.
  EXPECT_NE(listed.out.find("template: {ENV:APP_CACHE}\\{VERSION}\n"
                            "template: {PROGRAM_DIR}\\cache\n"
                            "template: {TEMP}\\App\n"
                            "icon sizes: "),
            std::string::npos)
      << listed.out;
  PackRun json = skorva_pack({"list", "--json", three.string()});
  ASSERT_EQ(json.status, 0) << json.err;
  // In JSON a backslash is written as two, which the literal here doubles once more.
  EXPECT_NE(json.out.find("\n],\n\"templates\": [\"{ENV:APP_CACHE}\\\\{VERSION}\", "
                          "\"{PROGRAM_DIR}\\\\cache\", \"{TEMP}\\\\App\"]}\n"),
            std::string::npos)
      << json.out;

  // Every template is checked as the one template always was.
  std::vector<std::string> bad = arguments(base / "Bad.exe");
  // The first template is valid and the unknown name is in the second, so the refusal proves that
  // a fallback is checked at build time and not only when it is needed.
  bad.insert(bad.end(), {"--template", "{CACHE_DIR}\\x", "--template", "{NOPE}\\y"});
  PackRun refused = skorva_pack(bad);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("{NOPE}"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(base / "Bad.exe"));
}

// extract marks the folder it fills as the product's own, with the owner line a launcher of the
// product writes, but only a folder that was new or empty: one that held something else is never
// claimed, so no cleanup of old versions can ever remove it.
TEST_F(Building, ExtractMarksOnlyAFolderThatItFillsFromNothing) {
  fs::path launcher = base / "App.exe";
  ASSERT_EQ(skorva_pack(arguments(launcher)).status, 0);
  char line[folder_owner_line_length];
  // The owner is made from the company and the product with their lengths, 7 and 3; the version
  // takes no part, so versions of one product share an owner. The line has a fixed length, which
  // is passed on when it is compared.
  folder_owner_line(folder_owner_hash(u"Example", 7, u"App", 3), line);
  for (const char* folder : {"new", "empty"}) {
    SCOPED_TRACE(folder);
    // Only the second folder exists beforehand; the first is left for extract to create.
    if (std::string(folder) == "empty") fs::create_directories(base / folder);
    PackRun run = skorva_pack({"extract", launcher.string(), (base / folder).string()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read(base / folder / ".skorva-folder"), std::string(line, sizeof line));
  }
  // The folder holds a file that is not the product's. The extraction still succeeds, but it must
  // leave no marker there and leave that file as it was.
  write(base / "busy" / "mine.txt", "someone's");
  PackRun run = skorva_pack({"extract", launcher.string(), (base / "busy").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(fs::exists(base / "busy" / ".skorva-folder"));
  EXPECT_EQ(read(base / "busy" / "mine.txt"), "someone's");
}

}  // namespace
