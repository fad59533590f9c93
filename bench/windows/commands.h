// The commands of skorva_bench (main.cpp reads the command line): each runs one benchmark and
// prints its figures, and returns the program's exit status.
#pragma once

int unpack_command(int argc, wchar_t** argv);    // unpack_bench.cpp
int starts_command(int argc, wchar_t** argv);    // start_bench.cpp
int peak_command(int argc, wchar_t** argv);      // start_bench.cpp
int direct_command(int argc, wchar_t** argv);    // start_bench.cpp
int checksum_command(int argc, wchar_t** argv);  // checksum_bench.cpp
