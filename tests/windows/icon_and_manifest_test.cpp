// Products built with an .ico file, with one large PNG and elevation, and with a manifest of
// one's own, as the system reads them: each icon size found in the group and loaded at its own
// size, and the execution level as the activation context gives it.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <vector>

#include "support/launchers.h"

namespace {

// Resource types, as numbers (the headers give them as narrow strings here).
constexpr int icon_type = 3, group_icon_type = 14, manifest_type = 24;

// A product's image loaded for its resources only.
class Resources {
 public:
  explicit Resources(const std::wstring& path)
      : module_(LoadLibraryExW(path.c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~Resources() {
    if (module_ != nullptr) FreeLibrary(module_);
  }
  HMODULE module() const { return module_; }

  // The bytes of a resource, or an empty string.
  std::string bytes(int type, int id) const {
    HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(type));
    if (found == nullptr) return "";
    const void* data = LockResource(LoadResource(module_, found));
    return std::string(static_cast<const char*>(data), SizeofResource(module_, found));
  }

 private:
  HMODULE module_;
};

// The width of an icon image as its own bytes give it: a PNG's header or a bitmap's.
uint32_t own_width(const std::string& image) {
  if (image.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) == 0) {
    const auto* b = reinterpret_cast<const unsigned char*>(image.data()) + 16;
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
  }
  BITMAPINFOHEADER header;
  std::memcpy(&header, image.data(), sizeof header);
  return static_cast<uint32_t>(header.biWidth);
}

// For each size: the system picks an image of exactly that size from the group, and that image
// loads as an icon of that size; LoadImage finds the group too.
void expect_icon_sizes(const wchar_t* program, const std::vector<int>& sizes) {
  const std::wstring path = built_program(program);
  Resources resources(path);
  ASSERT_NE(resources.module(), nullptr) << GetLastError();
  std::string group = resources.bytes(group_icon_type, 1);
  ASSERT_GE(group.size(), 6u);
  uint16_t count;
  std::memcpy(&count, group.data() + 4, 2);
  EXPECT_EQ(count, sizes.size());
  for (int size : sizes) {
    SCOPED_TRACE(size);
    int id = LookupIconIdFromDirectoryEx(reinterpret_cast<BYTE*>(group.data()), TRUE, size, size,
                                         LR_DEFAULTCOLOR);
    ASSERT_GT(id, 0);
    std::string image = resources.bytes(icon_type, id);
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(own_width(image), static_cast<uint32_t>(size));
    HICON icon = CreateIconFromResourceEx(reinterpret_cast<BYTE*>(image.data()),
                                          static_cast<DWORD>(image.size()), TRUE, 0x00030000,
                                          size, size, LR_DEFAULTCOLOR);
    ASSERT_NE(icon, nullptr) << GetLastError();
    ICONINFO info;
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bitmap;
    ASSERT_GT(GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap,
                         &bitmap), 0);
    EXPECT_EQ(bitmap.bmWidth, size);
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
    HANDLE loaded = LoadImageW(resources.module(), MAKEINTRESOURCEW(1), IMAGE_ICON, size, size,
                               LR_DEFAULTCOLOR);
    EXPECT_NE(loaded, nullptr) << GetLastError();
    if (loaded != nullptr) DestroyIcon(static_cast<HICON>(loaded));
  }
  // The shell finds one icon in the program, as Explorer shows it.
  EXPECT_EQ(ExtractIconExW(path.c_str(), -1, nullptr, nullptr, 0), 1u);
  HICON large = nullptr, small = nullptr;
  EXPECT_EQ(ExtractIconExW(path.c_str(), 0, &large, &small, 1), 2u);  // both sizes of icon 0
  EXPECT_NE(large, nullptr);
  EXPECT_NE(small, nullptr);
  if (large != nullptr) DestroyIcon(large);
  if (small != nullptr) DestroyIcon(small);
}

TEST(ProductIcon, AnIcoFilesBitmapAndPngImagesLoadAtEachOfTheirSizes) {
  expect_icon_sizes(L"launcher_icon_file.exe", {16, 32, 48, 256});
}

TEST(ProductIcon, ALargePngScaledIntoTheSevenSizesLoadsAtEachOfThem) {
  expect_icon_sizes(L"launcher_large_icon.exe", {16, 24, 32, 48, 64, 128, 256});
}

// The run level that the system reads from the program's manifest.
ACTCTX_REQUESTED_RUN_LEVEL run_level_of(const wchar_t* program) {
  const std::wstring path = built_program(program);
  ACTCTXW context = {};
  context.cbSize = sizeof context;
  context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  context.lpSource = path.c_str();
  context.lpResourceName = MAKEINTRESOURCEW(1);
  HANDLE handle = CreateActCtxW(&context);
  EXPECT_NE(handle, INVALID_HANDLE_VALUE) << GetLastError();
  if (handle == INVALID_HANDLE_VALUE) return ACTCTX_RUN_LEVEL_UNSPECIFIED;
  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level = {};
  EXPECT_TRUE(QueryActCtxW(0, handle, nullptr, RunlevelInformationInActivationContext, &level,
                           sizeof level, nullptr))
      << GetLastError();
  ReleaseActCtx(handle);
  return level.RunLevel;
}

TEST(ProductManifest, TheSystemReadsTheRequestedExecutionLevel) {
  EXPECT_EQ(run_level_of(L"launcher_basic.exe"), ACTCTX_RUN_LEVEL_AS_INVOKER);
  EXPECT_EQ(run_level_of(L"launcher_large_icon.exe"), ACTCTX_RUN_LEVEL_REQUIRE_ADMIN);
  EXPECT_EQ(run_level_of(L"launcher_own_manifest.exe"), ACTCTX_RUN_LEVEL_HIGHEST_AVAILABLE);
  // The own manifest is the one the product carries, byte for byte.
  Resources own(built_program(L"launcher_own_manifest.exe"));
  EXPECT_EQ(own.bytes(manifest_type, 1),
            read_file(directory_of_driver() + L"\\icons\\own.manifest"));
}

// Elevated or with a manifest of their own, the products start and run their child.
TEST(ProductManifest, ProductsWithAnotherManifestRunTheirChild) {
  for (const wchar_t* name : {L"large_icon", L"own_manifest"}) {
    SCOPED_TRACE(utf8(name));
    remove_tree(test_target(name));
    Finished run = run_launcher(name, L"", {{L"TEST_CHILD_EXIT", L"7"}});
    EXPECT_EQ(run.exit_code, 7u) << run.err;
    EXPECT_TRUE(file_exists(test_target(name) + L"\\app.exe"));
    remove_tree(test_target(name));
  }
}

}  // namespace
