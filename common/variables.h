// The environment variables that the launcher reads and writes; the child inherits them.
#pragma once

namespace variables {
// The launcher's own process id, set at the start over any inherited value; {PID} reads it.
inline constexpr char parent[] = "SKORVA_ONEFILE_PARENT";
// The values that {TIME}, {TIME_US} and {RANDOM} made, published so that later expansions and the
// child see the same ones; dropped at the start, so that each launcher makes its own.
inline constexpr char start_time[] = "SKORVA_ONEFILE_START";
inline constexpr char time_us[] = "SKORVA_ONEFILE_TIME_US";
inline constexpr char random[] = "SKORVA_ONEFILE_RANDOM";
// Set for the child: the directory of the launcher executable, and element 0 as it was typed.
inline constexpr char launcher_directory[] = "SKORVA_ONEFILE_DIRECTORY";
inline constexpr char original_argv0[] = "SKORVA_ORIGINAL_ARGV0";
}  // namespace variables
