/*
 * Wraps the Win32 file, folder and mutex calls behind UTF-16 paths and plain handles. Out
 * parameters are written only on success. A new file is written under one name and can then be
 * moved over another by replace_file through the same handle. A folder listing is opened, advanced
 * until next_directory_entry returns false, then closed; its batch and position live in the
 * caller's DirectoryListing.
 */
#include "platform/files.h"

#include "platform/win32/win32.h"

namespace platform {

DirectoryOutcome create_directory(const char16_t* path) {
  if (CreateDirectoryW(wide(path), nullptr)) return DirectoryOutcome::created;
  // The system gives this error for a file under the name too, so already_exists does not prove
  // that a folder is there.
  return GetLastError() == ERROR_ALREADY_EXISTS ? DirectoryOutcome::already_exists
                                                : DirectoryOutcome::refused;
}

bool open_file_for_writing(const char16_t* path, Handle* file) {
  // CREATE_NEW fails when the name is taken, so an existing file is never overwritten. DELETE
  // access is what lets replace_file rename through this handle.
  HANDLE handle = CreateFileW(wide(path), GENERIC_WRITE | DELETE, FILE_SHARE_WRITE, nullptr,
                              CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  *file = handle;
  return true;
}

bool write_file(Handle file, const void* data, uint32_t size) {
  DWORD written = 0;
  return WriteFile(file, data, size, &written, nullptr) != 0;
}

void close_handle(Handle handle) { CloseHandle(handle); }

bool open_file_for_reading(const char16_t* path, Handle* file) {
  // Sharing everything lets others write, rename or delete the file meanwhile. A link is opened
  // itself, not followed, so is_plain_file can see it.
  HANDLE handle = CreateFileW(wide(path), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  *file = handle;
  return true;
}

// Not GetFileInformationByHandle: it also asks for the volume's serial number, which costs about a
// millisecond per file under Wine; these two classes cost microseconds.
bool is_plain_file(Handle file) {
  FILE_ATTRIBUTE_TAG_INFO attributes;
  FILE_STANDARD_INFO standard;
  // A file that cannot be queried counts as not plain.
  if (!GetFileInformationByHandleEx(file, FileAttributeTagInfo, &attributes, sizeof attributes) ||
      !GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard)) {
    return false;
  }
  // A second hard link would let the content change through another name, so exactly one is
  // accepted.
  return (attributes.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 &&
         standard.NumberOfLinks == 1;
}

bool file_size(Handle file, uint64_t* size) {
  LARGE_INTEGER value;
  if (!GetFileSizeEx(file, &value)) return false;
  *size = static_cast<uint64_t>(value.QuadPart);
  return true;
}

bool read_file(Handle file, void* buffer, uint32_t size, uint32_t* got) {
  DWORD read = 0;
  // At the end of the file the read still succeeds, with got set to 0.
  if (!ReadFile(file, buffer, size, &read, nullptr)) return false;
  *got = read;
  return true;
}

// Returns the length without the terminator on success, the room needed including it when capacity
// is too small, and 0 on failure.
uint32_t short_path_name(const char16_t* path, char16_t* buffer, uint32_t capacity) {
  return GetShortPathNameW(wide(path), wide(buffer), capacity);
}

PathKind path_kind(const char16_t* path) {
  DWORD attributes = GetFileAttributesW(wide(path));
  // Any failure ends here, a refused access as well as an absent path.
  if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::missing;
  // Tested before the directory bit, because a junction carries both; make_real_directory relies
  // on getting link for it.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return PathKind::link;
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::directory : PathKind::file;
}

namespace {

// FILE_RENAME_INFO with room for more than the longest path that the launcher hands the system
// (4095 units in their extended form) and its terminator, which Wine reads the name by. One rename
// at a time.
constexpr size_t rename_name_room = 4200;
alignas(FILE_RENAME_INFO) unsigned char rename_record[sizeof(FILE_RENAME_INFO) +
                                                      rename_name_room * sizeof(WCHAR)];

}  // namespace

// Renames the open file, replacing what stands at the new name. The handle needs DELETE access.
// The static record makes this unfit for concurrent calls.
bool replace_file(Handle file, const char16_t* to) {
  size_t units = 0;
  while (to[units] != 0) ++units;
  // The terminator needs a place too: 4199 units and the zero fill all 4200, while 4200 units are
  // refused.
  if (units >= rename_name_room) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(rename_record);
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  // Counted in bytes and without the terminator: 10 units give 20.
  rename->FileNameLength = static_cast<DWORD>(units * sizeof(WCHAR));
  for (size_t i = 0; i <= units; ++i) rename->FileName[i] = static_cast<WCHAR>(to[i]);
  return SetFileInformationByHandle(file, FileRenameInfo, rename,
                                    static_cast<DWORD>(sizeof(FILE_RENAME_INFO) +
                                                       units * sizeof(WCHAR))) != 0;
}

// Asks for DELETE access, which fails with a sharing violation while an open handle does not share
// deletion. Handles that do share it go unnoticed, and other failures, such as a missing file,
// also answer false.
bool is_held_by_another_program(const char16_t* path) {
  HANDLE handle = CreateFileW(wide(path), DELETE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
    return false;
  }
  return GetLastError() == ERROR_SHARING_VIOLATION;
}

bool delete_file(const char16_t* path) { return DeleteFileW(wide(path)) != 0; }

// Fails on a folder that still has entries.
bool remove_directory(const char16_t* path) { return RemoveDirectoryW(wide(path)) != 0; }

bool open_folder_file(const char16_t* path, Handle* file, bool* created) {
  HANDLE handle = CreateFileW(wide(path), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  // OPEN_ALWAYS succeeds either way and tells the two cases apart only through the last error, so
  // it must be read before another call changes it.
  if (handle == INVALID_HANDLE_VALUE) return false;
  *created = GetLastError() != ERROR_ALREADY_EXISTS;
  *file = handle;
  return true;
}

bool open_folder_file_alone(const char16_t* path, Handle* file) {
  // Sharing nothing makes this fail while another handle has the file open for reading, writing or
  // deletion, and keeps such opens out until this handle is closed.
  HANDLE handle = CreateFileW(wide(path), GENERIC_READ | DELETE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  *file = handle;
  return true;
}

bool set_file_write_time(Handle file, int64_t filetime) {
  FILETIME time;
  // FILETIME is two 32-bit halves: 0x100000002 becomes high 1 and low 2. The null arguments below
  // leave the creation and access times alone.
  time.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(filetime));
  time.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(filetime) >> 32);
  return SetFileTime(file, nullptr, nullptr, &time) != 0;
}

bool file_write_time(Handle file, int64_t* filetime) {
  FILETIME time;
  if (!GetFileTime(file, nullptr, nullptr, &time)) return false;
  *filetime = static_cast<int64_t>((uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
  return true;
}

bool open_directory_listing(const char16_t* path, FolderLink link, DirectoryListing* listing) {
  // CreateFileW opens a folder only with this flag.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS;
  // Without this flag a link is followed and its target's entries are listed.
  if (link == FolderLink::listed_itself) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE folder = CreateFileW(wide(path), FILE_LIST_DIRECTORY,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, flags, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  listing->folder = folder;
  listing->next = 0;
  // Makes the first next_directory_entry call fetch a batch.
  listing->batch_filled = false;
  return true;
}

// FileIdBothDirectoryInfo, not FindFirstFileW: it gives each entry's file identity beside its size
// and times, as many entries as the batch holds per call, from the handle on the folder alone;
// the stamp needs the identity, and the cleanup of old versions lists folders the same way.
// NtQueryDirectoryFile would give the same, but from ntdll, which the launcher does not import.
bool next_directory_entry(DirectoryListing* listing, DirectoryEntry* entry) {
  if (!listing->batch_filled) {
    // The handle remembers how far the listing has come, so each call continues after the previous
    // batch.
    if (!GetFileInformationByHandleEx(listing->folder, FileIdBothDirectoryInfo, listing->batch,
                                      sizeof listing->batch)) {
      return false;  // ERROR_NO_MORE_FILES at the end
    }
    listing->next = 0;
    listing->batch_filled = true;
  }
  const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(listing->batch + listing->next);
  // The name points into the batch and has no terminator: use name_units, and copy it before a
  // later call refills the batch.
  entry->name = reinterpret_cast<const char16_t*>(info->FileName);
  entry->name_units = info->FileNameLength / sizeof(WCHAR);
  entry->directory = (info->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  entry->link = (info->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  entry->size = static_cast<uint64_t>(info->EndOfFile.QuadPart);
  entry->last_write_time = static_cast<uint64_t>(info->LastWriteTime.QuadPart);
  entry->file_id = static_cast<uint64_t>(info->FileId.QuadPart);
  // The offset counts from this entry, not from the batch's start; zero marks the last entry, so
  // the next call fetches again.
  if (info->NextEntryOffset == 0) {
    listing->batch_filled = false;
  } else {
    listing->next += info->NextEntryOffset;
  }
  return true;
}

void close_directory_listing(DirectoryListing* listing) { CloseHandle(listing->folder); }

Handle acquire_named_lock(const char16_t* name) {
  // Not owned at creation, so the wait below takes the lock the same way whether the mutex is new
  // or already existed.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, wide(name));
  if (mutex == nullptr) return nullptr;
  // WAIT_ABANDONED: the owner died while unpacking; the checksums repair what it left.
  DWORD result = WaitForSingleObject(mutex, INFINITE);
  if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) {
    CloseHandle(mutex);
    return nullptr;
  }
  return mutex;
}

// Must run on the thread that acquired the lock, since a mutex belongs to a thread. Closing the
// handle alone would not release it.
void release_named_lock(Handle lock) {
  ReleaseMutex(lock);
  CloseHandle(lock);
}

}  // namespace platform
