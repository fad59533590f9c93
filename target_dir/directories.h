// Creation of the directories that the payload's files need. The system is asked only about a
// directory that this run has not already made or found present (and remembered: the list holds
// 1024); one it refuses is asked again once its parent has been made.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/failure.h"

constexpr int32_t made_directories_limit = 1024;

// Directories known to exist in this run: entry 0 is the user's profile directory when it could be
// found, the others were created or found present. Entries are owned heap copies, kept for the
// run; the run owns the list (empty at its start) and hands it to each call below.
struct MadeDirectories {
  char16_t* entries[made_directories_limit];
  // Each entry's length: the levels of one deep path share all but their last units, and a look-up
  // that compared them unit by unit would cost the depth times the path's length.
  uint32_t lengths[made_directories_limit];
  // Whether this run created the entry (or made it in the place of a link): it then held nothing
  // that this run did not put there.
  bool created[made_directories_limit];
  int32_t count;
};

// Ends `text` (of `length` units) at its last backslash, never at its first unit (a leading
// backslash names no parent), and returns the new length; `length` when there is none.
size_t cut_at_last_backslash(char16_t* text, size_t length);

bool make_directory(MadeDirectories& made, const char16_t* path);
// Whether the folder of the file at `path` was created by this run: the file is then missing,
// unless this run wrote it or another program put it there meanwhile.
bool folder_created_by_this_run(const MadeDirectories& made, const char16_t* path);
// Makes the directories above the file or directory `path`. A path of 4096 units or more is the
// open failure for it: no file can be written there.
Failure make_parent_directories(MadeDirectories& made, const char16_t* path);
// Makes the folders that the file at `path`, below `target_directory`, needs. The target directory
// and the folders above it are taken as they are (an administrator may move the cache with a
// junction). Below it every folder on the way must be a real one: a link there (symbolic link or
// junction) is removed, the link itself and never what it points to, and a real folder made in its
// place. The open failure for `path` when a folder below the target directory could not be made a
// real one: the file must then not be written, or it could land outside the target directory.
Failure make_target_file_directories(MadeDirectories& made, const char16_t* target_directory,
                                     const char16_t* path);
