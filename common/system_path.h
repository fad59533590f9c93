// The one place that decides how a full path is handed to the system's file and directory calls.
// Without long paths enabled by policy (the default), Windows refuses a plain path from 260 units
// on, and a directory path from 248 on (room is kept for an 8.3 name below it), whatever the
// manifest says. The extended-length form ("\\?\C:\..." or "\\?\UNC\server\share\...") has no
// such limit but turns off the system's own normalisation, so it is made here from a path that is
// resolved first: "/" read as "\", empty and "." parts dropped, ".." taking away the part before
// it (never the drive or the share).
#pragma once

#include <cstddef>

#include "common/wide_buffer.h"

// From this length on a plain path is not taken by every call.
constexpr size_t longest_plain_path = 247;
// "\\?\UNC\" stands in for the leading "\\" of a share, six units more than the path; a file's
// temporary name beside it (target_dir/temporary_name.h) may be up to 24 units longer than its path.
constexpr size_t system_path_capacity = path_capacity + 6 + 24;
using SystemPathBuffer = WideBuffer<system_path_capacity>;

// The text to hand a file or directory call for `path`: `path` itself when it is short enough,
// already in the extended or device form ("\\?\", "\\.\"), or not a full drive or share path
// (which no form would help); otherwise the extended-length form, written into `out`.
const char16_t* system_path(const char16_t* path, SystemPathBuffer& out);
