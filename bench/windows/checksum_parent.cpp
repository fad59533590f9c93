// The floor of a later start: a parent that imports SHELL32 as the launcher does (its arguments
// through CommandLineToArgvW), checksums every file below a folder the way the launcher tests an
// intact tree (the size, then plain reads into a buffer of the launcher's size, libdeflate's
// CRC-32), then starts the child and waits for it, and ends with its exit code.
//
//   checksum_parent FOLDER CHILD
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "bench/windows/floor_child.h"
#include "payload/crc32.h"
#include "payload/unpack.h"

namespace {

unsigned char buffer[checksum_buffer_size];
volatile uint32_t combined = 0;  // every file's CRC, kept so that none is left uncomputed

void checksum_file(const std::wstring& path, uint64_t size) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) ExitProcess(2);
  LARGE_INTEGER length;
  if (!GetFileSizeEx(file, &length) || static_cast<uint64_t>(length.QuadPart) != size) {
    ExitProcess(2);
  }
  uint32_t crc = 0;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, checksum_buffer_size, &got, nullptr)) ExitProcess(2);
    if (got == 0) break;
    crc = crc32_update(crc, buffer, got);
  }
  CloseHandle(file);
  combined = combined ^ crc;
}

void checksum_folder(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) ExitProcess(2);
  do {
    std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    std::wstring path = folder + L"\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      checksum_folder(path);
    } else {
      checksum_file(path, (uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace

extern "C" int wmain(int, wchar_t**) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr || count != 3) return 2;
  checksum_folder(arguments[1]);
  return run_floor_child(arguments[2]);
}
