// Creation of the directories that the payload's files need. The system is asked only about a
// directory that this run has not already made or found present (and remembered: the list holds
// 1024); one it refuses is asked again once its parent has been made.
#pragma once

#include <cstdint>

constexpr int32_t made_directories_limit = 1024;

// Directories known to exist in this run: entry 0 is the user's profile directory when it could be
// found, the others were created or found present. Entries are owned heap copies, never removed.
struct MadeDirectories {
  char16_t* entries[made_directories_limit];
  // Each entry's length: the levels of one deep path share all but their last units, and a look-up
  // that compared them unit by unit would cost the depth times the path's length.
  uint32_t lengths[made_directories_limit];
  int32_t count;
};
extern MadeDirectories made_directories;

bool make_directory(const char16_t* path);
// Makes the directories above the file or directory `path`. A path of 4096 units or more ends the
// process with the open failure for it: no file can be written there.
void make_parent_directories(const char16_t* path);
