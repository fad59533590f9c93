// The floor of a later start that trusts the files' attributes: a parent that imports SHELL32 as
// the launcher does (its arguments through CommandLineToArgvW), asks the attributes of every file
// below a folder (each folder listed once, as the launcher lists it), then starts the child and
// waits for it, and ends with its exit code.
//
//   stat_parent FOLDER CHILD
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "bench/windows/floor_child.h"

namespace {

volatile uint64_t combined = 0;  // every file's size and time, kept so that none is left unread

void list_tree(const std::wstring& top) {
  std::vector<std::wstring> folders = {top};
  while (!folders.empty()) {
    std::wstring folder = folders.back();
    folders.pop_back();
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) ExitProcess(2);
    do {
      std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        folders.push_back(folder + L"\\" + name);
      } else {
        combined = combined ^ (uint64_t{found.nFileSizeHigh} << 32 | found.nFileSizeLow) ^
                   found.ftLastWriteTime.dwLowDateTime;
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
}

}  // namespace

extern "C" int wmain(int, wchar_t**) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr || count != 3) return 2;
  list_tree(arguments[1]);
  return run_floor_child(arguments[2]);
}
