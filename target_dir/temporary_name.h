// The name under which a file is written before it replaces its real name, in the same folder.
#pragma once

#include "common/system_path.h"
#include "common/wide_buffer.h"

// No payload entry may have a component that starts with this (the entry name rule refuses it),
// so a temporary never stands where the payload puts a file or a folder.
constexpr char16_t temporary_name_prefix[] = u".skorva-";
constexpr size_t temporary_name_units = 8 + 16;  // the prefix and 16 hexadecimal digits

// Room for the temporary of any path that fits a PathBuffer, whose last component may be a
// single unit: the temporary never sets a lower limit than the real path.
using TemporaryPathBuffer = WideBuffer<path_capacity + temporary_name_units>;
static_assert(system_path_capacity >= path_capacity + 6 + temporary_name_units,
              "a temporary's path must fit the system's form of it");

// `path`'s folder, a backslash and the temporary name of its last component. The name is derived
// from that component alone: the same file gets the same temporary at every start, so a temporary
// that a killed start left is found under that name, and removed, by the next start that writes
// the file, without a scan of the folder. Under the unpack lock no two launchers write one folder
// at once, and each temporary lives only while its own file is written, so two components that
// happened to get one name would not meet either.
void temporary_path_beside(const char16_t* path, TemporaryPathBuffer& temporary);
