// Facts about the running process and the machine: ids, paths, clocks, folders. Part of the platform seam (types.h).
#pragma once

#include "platform/types.h"

namespace platform {

void clear_dll_directory();  // SetDllDirectoryW(L"")
uint32_t current_process_id();
// GetModuleFileNameW(NULL, buffer, capacity): length written, 0 on failure.
uint32_t module_file_name(char16_t* buffer, uint32_t capacity);
int64_t performance_counter();        // QueryPerformanceCounter
uint64_t tick_count_milliseconds();   // GetTickCount64
int64_t system_time_as_filetime();    // GetSystemTimeAsFileTime, as one signed 64-bit count
// GetTempPathW(room, buffer): the temporary directory, written into at most `room` units.
uint32_t temp_path(uint32_t room, char16_t* buffer);
enum class Folder { profile, local_app_data };
// SHGetFolderPathW(NULL, CSIDL_..., NULL, SHGFP_TYPE_CURRENT, buffer of 260 units) == S_OK.
bool folder_path(Folder folder, char16_t* buffer_of_260);
void sleep_milliseconds(uint32_t milliseconds);  // Sleep
// GetFullPathNameW(path, capacity, buffer, NULL).
uint32_t full_path_name(const char16_t* path, uint32_t capacity, char16_t* buffer);

}  // namespace platform
