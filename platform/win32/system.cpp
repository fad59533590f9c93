/*
 * Thin calls for process, clock and path queries; the path functions return the system's own
 * lengths, with 0 for failure, except folder_path, which returns a bool.
 */
#include "platform/system.h"

#include "platform/win32/win32.h"  // <windows.h> must come before the shell headers

#include <shlobj.h>

namespace platform {

void clear_dll_directory() { SetDllDirectoryW(L""); }
uint32_t current_process_id() { return GetCurrentProcessId(); }

uint32_t module_file_name(char16_t* buffer, uint32_t capacity) {
  // A path that does not fit is cut and the result equals capacity.
  return GetModuleFileNameW(nullptr, wide(buffer), capacity);
}

uint64_t tick_count_milliseconds() { return GetTickCount64(); }

int64_t performance_counter() {
  LARGE_INTEGER counter;
  // Raw ticks, useful only as differences scaled by the counter's frequency.
  QueryPerformanceCounter(&counter);
  return counter.QuadPart;
}

int64_t system_time_as_filetime() {
  FILETIME time;
  GetSystemTimeAsFileTime(&time);
  // The high half is widened before the shift, which would be undefined on 32 bits.
  return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                              time.dwLowDateTime);
}

uint32_t temp_path(uint32_t room, char16_t* buffer) { return GetTempPathW(room, wide(buffer)); }

bool folder_path(Folder folder, char16_t* buffer_of_260) {
  int csidl = folder == Folder::profile ? CSIDL_PROFILE : CSIDL_LOCAL_APPDATA;
  // The call takes no size, hence the fixed 260 units.
  return SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, wide(buffer_of_260)) == S_OK;
}

void sleep_milliseconds(uint32_t milliseconds) { Sleep(milliseconds); }

uint32_t full_path_name(const char16_t* path, uint32_t capacity, char16_t* buffer) {
  return GetFullPathNameW(wide(path), capacity, wide(buffer), nullptr);
}

}  // namespace platform
