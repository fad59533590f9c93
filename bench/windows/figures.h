// Shared by the Windows-side benchmarks: a clock, figures and failures; quoting and trees come from
// the harness they share with the Windows tests. Knows none of the benchmarks.
#pragma once

#include <string>
#include <vector>

#include "harness/windows_process.h"

double now_ms();  // QueryPerformanceCounter, in milliseconds
// One figure as a line of its own: "name median min max count", the samples in milliseconds (or
// whatever unit the name states).
void print_figure(const char* name, std::vector<double> samples);
void print_value(const char* name, double value);
// a[i] / b[i]: runs made next to each other compared pairwise, so that a machine whose load
// drifts during the measurement shifts both sides of each pair alike.
std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b);

[[noreturn]] void fail(const std::wstring& what);
void remove_tree_or_fail(const std::wstring& path);  // fails when anything is left
