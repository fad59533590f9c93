// Shared by the Windows-side benchmarks: a clock, figures, paths and trees.
#pragma once

#include <string>
#include <vector>

double now_ms();  // QueryPerformanceCounter, in milliseconds
// One figure as a line of its own: "name median min max count", the samples in milliseconds (or
// whatever unit the name states).
void print_figure(const char* name, std::vector<double> samples);
void print_value(const char* name, double value);
// a[i] / b[i]: runs made next to each other compared pairwise, so that a machine whose load
// drifts during the measurement shifts both sides of each pair alike.
std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b);

[[noreturn]] void fail(const std::wstring& what);
std::wstring quote(const std::wstring& argument);  // for CommandLineToArgvW
void remove_tree(const std::wstring& path);

int unpack_command(int argc, wchar_t** argv);
int starts_command(int argc, wchar_t** argv);
int peak_command(int argc, wchar_t** argv);
int direct_command(int argc, wchar_t** argv);
int checksum_command(int argc, wchar_t** argv);
