// Files, directories and the cross-process unpack lock. Part of the platform seam (types.h).
#pragma once

#include "platform/types.h"

namespace platform {

enum class DirectoryOutcome { created, already_exists, refused };
DirectoryOutcome create_directory(const char16_t* path);  // CreateDirectoryW(path, NULL)

// CreateFileW(path, GENERIC_WRITE, FILE_SHARE_WRITE, NULL, CREATE_ALWAYS, 0, NULL).
bool open_file_for_writing(const char16_t* path, Handle* file);
// WriteFile(file, data, size, &written, NULL); only the call's result counts.
bool write_file(Handle file, const void* data, uint32_t size);
void close_handle(Handle handle);

// CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
// OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL).
bool open_file_for_reading(const char16_t* path, Handle* file);
bool file_size(Handle file, uint64_t* size);  // GetFileSizeEx
// ReadFile(file, buffer, size, &read, NULL): the next bytes of the file, *got = 0 at its end.
bool read_file(Handle file, void* buffer, uint32_t size, uint32_t* got);

// GetShortPathNameW(path, buffer, capacity): the length of the path in its short (8.3) form,
// written into buffer; the size needed when it does not fit; 0 on failure. A volume without short
// names gives the path back as it is.
uint32_t short_path_name(const char16_t* path, char16_t* buffer, uint32_t capacity);

// A lock shared by every process of the session that names it (a named mutex). Waits without a
// limit; a lock whose owner died is taken over. Returns nullptr when no lock could be made.
Handle acquire_named_lock(const char16_t* name);
void release_named_lock(Handle lock);

}  // namespace platform
