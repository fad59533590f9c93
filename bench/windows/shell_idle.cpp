// What Wine gives a program that loads what a launcher loads and does nothing more: it asks
// SHELL32 for the local application data folder and splits its command line, as every start of a
// launcher does, then sleeps as the benchmark child does. Its private bytes are the part of a
// launcher's that no code of the launcher's own can change.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

extern "C" int wmain(int, wchar_t**) {
  wchar_t folder[MAX_PATH];
  SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder);
  int count = 0;
  LocalFree(CommandLineToArgvW(GetCommandLineW(), &count));
  Sleep(300);
  return 0;
}
