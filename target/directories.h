// Creation of the directories that the payload's files need, each asked of the system at most once.
#pragma once

#include <cstdint>

constexpr int32_t made_directories_limit = 1024;

// Directories known to exist in this run: entry 0 is the user's profile directory, the others were
// created or found present. Entries are owned heap copies, never removed.
struct MadeDirectories {
  char16_t* entries[made_directories_limit];
  int32_t count;
};
extern MadeDirectories made_directories;

bool make_directory(const char16_t* path);
void make_parent_directories(const char16_t* path);
