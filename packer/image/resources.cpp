/*
 * Builds the bytes of a resource section in memory. The two icon functions return finished
 * Resource lists, while version_resource and manifest return bare bytes that need a Resource
 * around them; resource_section then sorts the lot and lays it out behind a directory. Numbers are
 * appended to std::string buffers in little-endian order by the small put helpers. Icon input that
 * breaks a rule is refused with a PackError naming the file.
 */
#include "packer/image/resources.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "common/little_endian.h"
#include "packer/host/names.h"
#include "packer/host/pack_error.h"

namespace packer {

namespace {

void put16(std::string& out, uint32_t value) { append_le(out, value, 2); }

void put32(std::string& out, uint32_t value) { append_le(out, value, 4); }

// Overwrites two bytes already in `out`, for a length known only once the rest has been appended.
void set16(std::string& out, size_t at, uint32_t value) {
  write_le(reinterpret_cast<unsigned char*>(&out[at]), value, 2);
}

// The outer remainder makes an aligned buffer grow by nothing: for multiple 4, size 6 gains 2
// bytes and size 8 gains (4 - 0) % 4 = 0.
void pad_to(std::string& out, size_t multiple) {
  out.append((multiple - out.size() % multiple) % multiple, '\0');
}

// Text that is not UTF-8 makes utf8_to_utf16 throw std::invalid_argument, which passes through
// here.
std::string utf16le(const std::string& text, bool terminated) {
  std::string out;
  for (char16_t unit : utf8_to_utf16(text)) put16(out, unit);
  if (terminated) put16(out, 0);
  return out;
}

// One node of a version resource: length, value length, type, key, value, children; each part
// starts on a 4-byte boundary. The length covers the node up to the end of its last child.
std::string version_node(const std::string& key, const std::string& value, uint16_t value_length,
                         uint16_t type, const std::vector<std::string>& children) {
  std::string out;
  // Holds the place of the node's length, which is filled in at the end.
  put16(out, 0);
  // The unit depends on the type: 16-bit units for text (type 1), bytes for binary data (type 0).
  // The caller has to count accordingly.
  put16(out, value_length);
  put16(out, type);
  out += utf16le(key, true);
  if (!value.empty()) {
    pad_to(out, 4);
    out += value;
  }
  for (const std::string& child : children) {
    // Padding is measured from this node's start. It still holds in the whole resource because
    // each node is itself placed on a 4-byte boundary of its parent.
    pad_to(out, 4);
    out += child;
  }
  // Padding that follows a child counts in the parent's length, not in the child's. The
  // "Translation" node has 6 bytes of header and 24 of key, 2 of padding and 4 of value, so its
  // length is 36.
  set16(out, 0, static_cast<uint32_t>(out.size()));
  return out;
}

// The value length counts the terminating zero: "Ab" is 6 bytes and is given as 3 units.
std::string text_value(const std::string& key, const std::string& text) {
  std::string value = utf16le(text, true);
  return version_node(key, value, static_cast<uint16_t>(value.size() / 2), 1, {});
}

// A version's two halves, as VS_FIXEDFILEINFO keeps them.
std::pair<uint32_t, uint32_t> version_words(const std::string& version) {
  uint32_t parts[4] = {};
  std::istringstream in(version);
  std::string part;
  for (int i = 0; i < 4 && std::getline(in, part, '.'); ++i) {
    parts[i] = static_cast<uint32_t>(std::stoul(part));
  }
  return {parts[0] << 16 | parts[1], parts[2] << 16 | parts[3]};
}

// PNG stores its numbers with the high byte first, unlike the resource formats here. The cast
// keeps bytes from 0x80 up from being sign-extended into the bits above them. The caller makes
// sure that four bytes are there.
uint32_t be32(const std::string& data, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(data[at + i]);
  return value;
}

std::string describe(const IconImage& image) {
  return "icon '" + image.file + "' (" + std::to_string(image.png.size()) + " bytes)";
}

// manifest() replaces the first @NAME@ and the first @LEVEL@, so each placeholder must stay in the
// text. The XML declaration has to be the very first thing, which is why the text begins right
// after the opening parenthesis.
const char manifest_text[] = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <assemblyIdentity type="win32" name="@NAME@" version="1.0.0.0"/>
  <compatibility xmlns="urn:schemas-microsoft-com:compatibility.v1">
    <application>
      <!-- Windows Vista -->
      <supportedOS Id="{e2011457-1546-43c5-a5fe-008deee3d3f0}"/>
      <!-- Windows 7 -->
      <supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"/>
      <!-- Windows 8 -->
      <supportedOS Id="{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"/>
      <!-- Windows 8.1 -->
      <supportedOS Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}"/>
      <!-- Windows 10 and 11 -->
      <supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>
    </application>
  </compatibility>
  <application xmlns="urn:schemas-microsoft-com:asm.v3">
    <windowsSettings>
      <longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>
    </windowsSettings>
  </application>
  <dependency>
    <dependentAssembly>
      <assemblyIdentity type="win32" name="Microsoft.Windows.Common-Controls" version="6.0.0.0"
                        processorArchitecture="*" publicKeyToken="6595b64144ccf1df" language="*"/>
    </dependentAssembly>
  </dependency>
  <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3">
    <security>
      <requestedPrivileges>
        <requestedExecutionLevel level="@LEVEL@" uiAccess="false"/>
      </requestedPrivileges>
    </security>
  </trustInfo>
</assembly>
)";

}  // namespace

std::pair<uint32_t, uint32_t> png_dimensions(const std::string& bytes) {
  static const char signature[] = "\x89PNG\r\n\x1a\n";
  // 33 bytes are the 8-byte signature plus the whole IHDR chunk: length 4, type 4, data 13 and
  // checksum 4. That puts the type at 12, the width at 16 and the height at 20.
  if (bytes.size() < 33 || bytes.compare(0, 8, signature, 8) != 0 ||
      bytes.compare(12, 4, "IHDR") != 0) {
    return {0, 0};
  }
  return {be32(bytes, 16), be32(bytes, 20)};
}

bool is_icon_file(const std::string& bytes) {
  // The explicit length 4 is needed because the pattern starts with a zero byte, where a plain C
  // string would end.
  return bytes.size() >= 4 && bytes.compare(0, 4, std::string("\0\0\1\0", 4)) == 0;
}

std::vector<Resource> icon_file_resources(const std::string& file, const std::string& ico) {
  auto le16 = [&](size_t at) {
    return static_cast<uint32_t>(read_le(reinterpret_cast<const unsigned char*>(&ico[at]), 2));
  };
  auto le32 = [&](size_t at) {
    return static_cast<uint32_t>(read_le(reinterpret_cast<const unsigned char*>(&ico[at]), 4));
  };
  // Throws on every call, so the code after a check may rely on the refused condition being false.
  auto refuse = [&](const std::string& why) {
    throw PackError("icon '" + file + "' (" + std::to_string(ico.size()) + " bytes) " + why);
  };
  constexpr size_t header_size = 6, entry_size = 16;
  // is_icon_file is content with 4 bytes, but the image count lies at bytes 4 and 5, so the full
  // header is required before it is read.
  if (!is_icon_file(ico) || ico.size() < header_size) refuse("is not an icon file");
  const uint32_t count = le16(4);
  if (count == 0) refuse("holds no images");
  // The count has 16 bits, so this cannot overflow. Three images give 6 + 16 * 3 = 54, the lowest
  // offset at which image data may start.
  const size_t directory_end = header_size + entry_size * count;
  if (directory_end > ico.size()) {
    refuse("lists " + std::to_string(count) + " images, more than its directory's room");
  }
  std::vector<Resource> resources;
  std::string group;
  put16(group, 0);
  put16(group, 1);  // an icon, not a cursor
  put16(group, count);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t entry = header_size + entry_size * i;
    const uint32_t size = le32(entry + 8), offset = le32(entry + 12);
    const std::string which = "image " + std::to_string(i + 1) + " ";
    if (size == 0) refuse(which + "is empty");
    if (offset < directory_end) refuse(which + "starts within the directory");
    // The offset is tested first so that the subtraction cannot wrap; adding offset and size in 32
    // bits could.
    if (offset > ico.size() || size > ico.size() - offset) {
      refuse(which + "(" + std::to_string(size) + " bytes at " + std::to_string(offset) +
             ") reaches past the end of the file");
    }
    std::string image = ico.substr(offset, size);
    // A PNG, or a bitmap that starts with its header's own size (BITMAPINFOHEADER and later).
    const uint32_t header = size >= 4 ? le32(offset) : 0;
    const bool bitmap = (header == 40 || header == 52 || header == 56 || header == 108 ||
                         header == 124) && header <= size;
    if (png_dimensions(image).first == 0 && !bitmap) refuse(which + "is neither a PNG nor a bitmap");
    // Width, height, colours, reserved, planes, bit depth and size as the file gives them.
    group.append(ico, entry, 12);
    // An entry in the file has 16 bytes and ends in a 4-byte file offset, while a group entry has
    // 14 and ends in a 2-byte resource id. So 12 bytes are copied and the id appended, which must
    // equal the id of the icon resource pushed next.
    put16(group, i + 1);
    resources.push_back({resource_type::icon, static_cast<uint16_t>(i + 1), std::move(image)});
  }
  resources.push_back({resource_type::group_icon, 1, group});
  return resources;
}

std::vector<Resource> icon_resources(const std::vector<IconImage>& images) {
  if (images.empty() || images.size() > 255) throw PackError("an icon needs 1 to 255 images");
  std::vector<Resource> resources;
  std::string group;
  put16(group, 0);
  put16(group, 1);  // an icon, not a cursor
  put16(group, static_cast<uint32_t>(images.size()));
  // Widths seen so far. Images are square, so the width alone identifies a duplicate size.
  std::vector<uint32_t> sizes;
  for (size_t i = 0; i < images.size(); ++i) {
    const std::string& png = images[i].png;
    auto [width, height] = png_dimensions(png);
    // png_dimensions answers {0, 0} for bytes that are not a PNG, which gets its own message ahead
    // of the size rules.
    if (width == 0 && height == 0) throw PackError(describe(images[i]) + " is not a PNG image");
    if (width != height || width == 0 || width > 256) {
      throw PackError(describe(images[i]) + " is " + std::to_string(width) + "x" +
                      std::to_string(height) + " pixels; icon images are square, at most 256");
    }
    if (std::find(sizes.begin(), sizes.end(), width) != sizes.end()) {
      throw PackError(describe(images[i]) + " is a second image of " + std::to_string(width) +
                      "x" + std::to_string(width) + " pixels");
    }
    sizes.push_back(width);
    uint16_t id = static_cast<uint16_t>(i + 1);
    group += static_cast<char>(width == 256 ? 0 : width);  // 256 is written as 0
    group += static_cast<char>(height == 256 ? 0 : height);
    group += '\0';  // no palette
    group += '\0';
    put16(group, 1);   // planes
    put16(group, 32);  // bits per pixel
    put32(group, static_cast<uint32_t>(png.size()));
    put16(group, id);
    resources.push_back({resource_type::icon, id, png});
  }
  resources.push_back({resource_type::group_icon, 1, group});
  return resources;
}

// Builds the tree from the leaves up, because a node needs its finished children to know its
// length. The fixed part is 13 numbers of 32 bits, 52 bytes, and its order is set by
// VS_FIXEDFILEINFO.
std::string version_resource(const VersionTexts& texts) {
  auto [file_ms, file_ls] = version_words(texts.file_version);
  auto [product_ms, product_ls] = version_words(texts.product_version);
  std::string fixed;
  put32(fixed, 0xFEEF04BD);  // signature
  put32(fixed, 0x00010000);  // structure version 1.0
  put32(fixed, file_ms);
  put32(fixed, file_ls);
  put32(fixed, product_ms);
  put32(fixed, product_ls);
  put32(fixed, 0x3F);  // flags mask: every defined flag
  put32(fixed, 0);     // flags: none
  put32(fixed, 0x4);   // VOS__WINDOWS32
  put32(fixed, 0x1);   // VFT_APP
  put32(fixed, 0);     // subtype
  put32(fixed, 0);     // date, high
  put32(fixed, 0);     // date, low
  std::vector<std::string> strings = {
      text_value("CompanyName", texts.company),
      text_value("ProductName", texts.product),
      text_value("FileDescription", texts.description),
      text_value("FileVersion", texts.file_version),
      text_value("ProductVersion", texts.product_version),
      text_value("OriginalFilename", texts.exe_name + ".exe"),
      text_value("InternalName", texts.exe_name),
      text_value("LegalCopyright", texts.copyright)};
  // Language 0000 (neutral), code page 04B0 (UTF-16): the same pair as the translation.
  std::string table = version_node("000004B0", "", 0, 1, strings);
  std::string string_info = version_node("StringFileInfo", "", 0, 1, {table});
  std::string translation;
  // Language first, then code page. Windows programs commonly build the string table's key from
  // this pair, so it has to change together with "000004B0".
  put16(translation, 0x0000);
  put16(translation, 0x04B0);
  std::string var = version_node("Translation", translation, 4, 0, {});
  std::string var_info = version_node("VarFileInfo", "", 0, 1, {var});
  return version_node("VS_VERSION_INFO", fixed, static_cast<uint16_t>(fixed.size()), 0,
                      {string_info, var_info});
}

std::string manifest(const std::string& company, const std::string& product,
                     bool require_administrator) {
  std::string name;
  // Bytes other than ASCII letters, digits and dots are dropped, so "Ac me" and "X-1" give
  // "Acme.X1". This keeps quotes and markup out of the XML attribute, and with no "@" in the name
  // the later search for @LEVEL@ finds the template's own placeholder.
  for (char c : company + "." + product) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '.';
    if (plain) name += c;
  }
  if (name.empty()) name = "Product";
  std::string text = manifest_text;
  text.replace(text.find("@NAME@"), 6, name);
  return text.replace(text.find("@LEVEL@"), 7,
                      require_administrator ? "requireAdministrator" : "asInvoker");
}

std::string resource_section(std::vector<Resource> resources, uint32_t rva) {
  // Directory entries have to ascend by id at each level. Sorting also brings resources of one
  // type together, which the collection of distinct types below depends on.
  std::stable_sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
    return a.type != b.type ? a.type < b.type : a.id < b.id;
  });
  std::vector<uint16_t> types;
  for (const Resource& resource : resources) {
    if (types.empty() || types.back() != resource.type) types.push_back(resource.type);
  }
  auto directory_size = [](size_t entries) { return 16 + 8 * entries; };
  // Directories first (root, one per type, one per resource), then data entries, then data.
  size_t root_size = directory_size(types.size());
  std::vector<size_t> type_offsets;
  // This pass only computes offsets; the writing below must emit the same pieces in the same
  // order. With one icon and one group the root takes 16 + 8 * 2 = 32 bytes, the type directories
  // start at 32 and 56, the language directories at 80 and 104, the data entries at 128 and the
  // first data at 160.
  size_t at = root_size;
  for (uint16_t type : types) {
    type_offsets.push_back(at);
    at += directory_size(std::count_if(resources.begin(), resources.end(),
                                       [&](const Resource& r) { return r.type == type; }));
  }
  std::vector<size_t> language_offsets;
  for (size_t i = 0; i < resources.size(); ++i) {
    language_offsets.push_back(at);
    at += directory_size(1);
  }
  size_t entries_offset = at;
  at += 16 * resources.size();
  std::vector<size_t> data_offsets;
  for (const Resource& resource : resources) {
    // Rounds up to a multiple of 8: 161 becomes 168, and 160 stays.
    at = (at + 7) / 8 * 8;
    data_offsets.push_back(at);
    at += resource.data.size();
  }

  std::string out;
  auto directory_header = [&](size_t id_entries) {
    put32(out, 0);  // characteristics
    put32(out, 0);  // time stamp: none, so that the same inputs give the same bytes
    put16(out, 0);  // major version
    put16(out, 0);  // minor version
    put16(out, 0);  // named entries
    put16(out, static_cast<uint32_t>(id_entries));
  };
  // This bit tells a reader that the offset leads to another directory. Offsets are counted from
  // the start of the section.
  constexpr uint32_t subdirectory = 0x80000000;
  directory_header(types.size());
  for (size_t t = 0; t < types.size(); ++t) {
    put32(out, types[t]);
    put32(out, static_cast<uint32_t>(type_offsets[t]) | subdirectory);
  }
  for (uint16_t type : types) {
    std::vector<size_t> members;
    for (size_t i = 0; i < resources.size(); ++i) {
      // Indexes into the sorted list are kept because language_offsets and data_offsets use the
      // same numbering.
      if (resources[i].type == type) members.push_back(i);
    }
    directory_header(members.size());
    for (size_t i : members) {
      put32(out, resources[i].id);
      put32(out, static_cast<uint32_t>(language_offsets[i]) | subdirectory);
    }
  }
  for (size_t i = 0; i < resources.size(); ++i) {
    directory_header(1);
    put32(out, resource_language);
    // Without the subdirectory bit the offset means a data entry, and these are 16 bytes apart.
    put32(out, static_cast<uint32_t>(entries_offset + 16 * i));
  }
  for (size_t i = 0; i < resources.size(); ++i) {
    // Data entries hold image addresses, not section offsets, so the result is valid only at this
    // `rva`. With rva 0x5000 and data at 160 the address is 0x50A0.
    put32(out, rva + static_cast<uint32_t>(data_offsets[i]));
    put32(out, static_cast<uint32_t>(resources[i].data.size()));
    put32(out, 0);  // code page
    put32(out, 0);  // reserved
  }
  for (size_t i = 0; i < resources.size(); ++i) {
    // Fills the alignment gap with zeros. It must never shrink the buffer, which holds because the
    // computed offsets follow the order of writing.
    out.resize(data_offsets[i], '\0');
    out += resources[i].data;
  }
  return out;
}

}  // namespace packer
