// Target directories computed from templates on a real system.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include "support/child_report.h"
#include "support/launchers.h"

namespace {

std::wstring folder(int csidl) {
  wchar_t path[MAX_PATH];
  SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

std::wstring without_trailing_backslashes(std::wstring path) {
  while (!path.empty() && path.back() == L'\\') path.pop_back();
  return path;
}

// Runs the launcher and returns the directory its child ran from, then removes that directory.
std::string unpacked_directory(const std::wstring& launcher, const std::wstring& expected) {
  remove_tree(expected);
  Finished run = run_program(quote(built_program(launcher)));
  EXPECT_EQ(run.exit_code, 0u) << run.err;
  std::string self = report_value(run.out, "self");
  remove_tree(expected);
  return self.substr(0, self.rfind('\\'));
}

TEST(Templates, TheProductTemplateLandsInLocalApplicationData) {
  std::wstring expected = local_app_data() + L"\\Brindlemoor\\Quillfeather\\1.20";
  std::string directory = unpacked_directory(L"launcher_product_template.exe", expected);
  EXPECT_EQ(directory, utf8(expected));
  EXPECT_EQ(directory.find("\\\\"), std::string::npos);
}

TEST(Templates, PlaceKeywordsGiveWhatTheSystemReports) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring driver_directory = directory_of_driver();
  struct Case {
    const wchar_t* launcher;
    std::wstring expected;
  };
  const Case cases[] = {
      {L"launcher_place_temp.exe", without_trailing_backslashes(temp) + L"\\skorva-temp"},
      {L"launcher_place_home.exe", without_trailing_backslashes(folder(CSIDL_PROFILE)) + L"\\skorva-home"},
      {L"launcher_place_program.exe", driver_directory + L"\\launcher_place_program.exe.files"},
      {L"launcher_place_program_base.exe", driver_directory + L"\\launcher_place_program_base_files"},
      {L"launcher_place_program_dir.exe", driver_directory + L"\\program_dir_files"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.launcher));
    EXPECT_EQ(unpacked_directory(c.launcher, c.expected), utf8(c.expected));
  }
}

// {ENV:NAME}: an administrator's variable moves the cache, its ".." and trailing backslash
// resolved as any target directory is; unset, the template names no folder and the start ends.
TEST(Templates, AnEnvironmentVariableMovesTheCache) {
  const std::wstring policy = directory_of_driver() + L"\\environment_cache";
  const std::wstring expected = policy + L"\\moved\\1.0.0.0";
  remove_tree(policy);
  Finished run = run_launcher(L"environment_cache", L"",
                              {{L"SKORVA_TEST_CACHE", policy + L"\\x\\..\\moved\\"}});
  EXPECT_EQ(run.exit_code, 0u) << run.err;
  std::string self = report_value(run.out, "self");
  EXPECT_EQ(self.substr(0, self.rfind('\\')), utf8(expected));
  EXPECT_EQ(GetFileAttributesW((policy + L"\\x").c_str()), INVALID_FILE_ATTRIBUTES);
  remove_tree(policy);

  // Unset, the expansion fails before it has produced any text: the template's line, abort(),
  // and no child.
  Finished failed = run_launcher(L"environment_cache", L"", {{L"SKORVA_TEST_CACHE", L""}});
  EXPECT_EQ(failed.exit_code, 3u);  // msvcrt's abort()
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err,
            "Error, couldn't runtime expand spec '{ENV:SKORVA_TEST_CACHE}\\{VERSION}'.\r\n");
}

}  // namespace
