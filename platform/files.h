// Files, directories and the cross-process unpack lock. Part of the platform seam (types.h).
#pragma once

#include "platform/types.h"

namespace platform {

enum class DirectoryOutcome { created, already_exists, refused };
DirectoryOutcome create_directory(const char16_t* path);  // CreateDirectoryW(path, NULL)

// CreateFileW(path, GENERIC_WRITE | DELETE, FILE_SHARE_WRITE, NULL, CREATE_NEW,
// FILE_FLAG_OPEN_REPARSE_POINT, NULL): a new file only, which may be renamed through the handle;
// anything already under that name, a link included (dangling or not: it is taken itself, never
// followed to a name it points to), makes it fail.
bool open_file_for_writing(const char16_t* path, Handle* file);
// WriteFile(file, data, size, &written, NULL); only the call's result counts.
bool write_file(Handle file, const void* data, uint32_t size);
void close_handle(Handle handle);

// CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
// OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, NULL): a link is opened
// itself, not what it points to.
bool open_file_for_reading(const char16_t* path, Handle* file);
// GetFileInformationByHandleEx with FileAttributeTagInfo and FileStandardInfo: true when the file
// is no reparse point (symbolic link, junction) and has exactly one name (no hard link).
bool is_plain_file(Handle file);
bool file_size(Handle file, uint64_t* size);  // GetFileSizeEx
// ReadFile(file, buffer, size, &read, NULL): the next bytes of the file, *got = 0 at its end.
bool read_file(Handle file, void* buffer, uint32_t size, uint32_t* got);

// GetShortPathNameW(path, buffer, capacity): the length of the path in its short (8.3) form,
// written into buffer; the size needed when it does not fit; 0 on failure. A volume without short
// names gives the path back as it is.
uint32_t short_path_name(const char16_t* path, char16_t* buffer, uint32_t capacity);

// What stands under a name, by GetFileAttributesW(path), which describes a link itself:
// FILE_ATTRIBUTE_REPARSE_POINT makes it a link (symbolic link or junction, to a file or a folder).
enum class PathKind { missing, file, directory, link };
PathKind path_kind(const char16_t* path);

// SetFileInformationByHandle(file, FileRenameInfo, {ReplaceIfExists TRUE, no root, `to`}): the file
// open through `file` (made by open_file_for_writing, which asks for the right to rename it) takes
// the name `to`, replacing what is there in one step; a link under that name is replaced itself,
// never written through, and a hard link's other names keep their bytes. Fails where `to` is a
// folder, or a file that another program holds open without sharing its deletion.
bool replace_file(Handle file, const char16_t* to);
// CreateFileW(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
// OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, NULL) failing with ERROR_SHARING_VIOLATION: another
// program has the file open and does not let it be replaced. The handle is closed at once.
bool is_held_by_another_program(const char16_t* path);
bool delete_file(const char16_t* path);       // DeleteFileW(path): a link is deleted itself
bool remove_directory(const char16_t* path);  // RemoveDirectoryW(path): a link is removed itself

// The file that marks a target directory as a product's own and that every launcher using the
// folder holds open, so that no cleanup removes the folder under it:
// CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
// OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT, NULL); *created tells that it was not there before.
bool open_folder_file(const char16_t* path, Handle* file, bool* created);
// CreateFileW(path, GENERIC_READ | DELETE, 0, NULL, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
// NULL): fails with a sharing violation while any launcher holds the file; while this handle is
// open, no launcher can take the folder.
bool open_folder_file_alone(const char16_t* path, Handle* file);
// SetFileTime(file, NULL, NULL, &time) and GetFileTime(file, NULL, NULL, &time), the time as one
// signed 64-bit FILETIME count.
bool set_file_write_time(Handle file, int64_t filetime);
bool file_write_time(Handle file, int64_t* filetime);

// A folder's entries with their attributes, read a batch at a time through one handle on the
// folder: no entry is opened. The batch's layout is the backend's own.
struct DirectoryListing {
  Handle folder;
  uint32_t next;      // where the next entry of the batch starts
  bool batch_filled;  // the batch holds entries not yet handed out
  alignas(8) unsigned char batch[64 * 1024];
};
struct DirectoryEntry {
  const char16_t* name;  // within the listing's batch, name_units long, not zero-terminated
  uint32_t name_units;
  bool directory;
  bool link;                 // a reparse point itself (symbolic link, junction), to a file or folder
  uint64_t size;
  uint64_t last_write_time;  // FILETIME units
  uint64_t file_id;          // the file's identity on its volume
};
// What a link (symbolic link, junction) standing where the folder belongs gives: itself, which
// lists none of what it points to, or the folder it points to.
enum class FolderLink { listed_itself, followed };
// CreateFileW(path, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
// NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL), with FILE_FLAG_OPEN_REPARSE_POINT for
// FolderLink::listed_itself. A drive's root is named with its backslash ("C:\").
bool open_directory_listing(const char16_t* path, FolderLink link, DirectoryListing* listing);
// The next entry, "." and ".." included; each new batch through GetFileInformationByHandleEx(
// folder, FileIdBothDirectoryInfo, batch, sizeof batch). False at the end or when the system
// refuses; the entry's name lives until the next call.
bool next_directory_entry(DirectoryListing* listing, DirectoryEntry* entry);
void close_directory_listing(DirectoryListing* listing);  // CloseHandle(folder)

// A lock shared by every process of the session that names it (a named mutex). Waits without a
// limit; a lock whose owner died is taken over. Returns nullptr when no lock could be made.
Handle acquire_named_lock(const char16_t* name);
void release_named_lock(Handle lock);

}  // namespace platform
