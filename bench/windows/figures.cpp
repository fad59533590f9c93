/*
 * Turns performance counter ticks into milliseconds and samples into printed lines, flushed at
 * once so that finished figures survive a later failure. Failures go to stderr and end the process
 * with status 2.
 */
#include "figures.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

double now_ms() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    return value;
  }();
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return 1000.0 * static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void print_figure(const char* name, std::vector<double> samples) {
  if (samples.empty()) fail(L"no samples");
  std::sort(samples.begin(), samples.end());
  size_t n = samples.size();
  // Needs the sorted order: 4, 1, 3, 2 becomes 1, 2, 3, 4 and gives (2 + 3) / 2 = 2.5.
  double median = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
  std::printf("%s %.4f %.4f %.4f %zu\n", name, median, samples.front(), samples.back(), n);
  std::fflush(stdout);
}

std::vector<double> ratios(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> out;
  // Stops at the shorter list, leaving unpaired samples out.
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) out.push_back(a[i] / b[i]);
  return out;
}

void print_value(const char* name, double value) {
  std::printf("%s %.0f\n", name, value);
  std::fflush(stdout);
}

void fail(const std::wstring& what) {
  // The number is the calling thread's last Win32 error, meaningful only when such a call failed.
  std::fwprintf(stderr, L"skorva_bench: %ls (error %lu)\n", what.c_str(), GetLastError());
  std::exit(2);
}

void remove_tree_or_fail(const std::wstring& path) {
  if (!remove_tree(path)) fail(L"cannot remove all of " + path);
}
