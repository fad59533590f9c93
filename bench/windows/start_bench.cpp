// Whole processes, started the way a Windows parent starts them (CreateProcessW, then a wait):
//   starts: the launcher's first start (its target directory removed before each), its second
//     start (the directory intact), and a direct start of the child it carries;
//   peak: the peak working set (GetProcessMemoryInfo) of each of those three processes;
//   direct: starts of any one program, for comparison.
//
//   skorva_bench starts LAUNCHER TARGET CHILD RUNS
//   skorva_bench peak LAUNCHER TARGET CHILD
//   skorva_bench direct PROGRAM RUNS
#include <windows.h>
#include <psapi.h>

#include <vector>

#include "bench.h"

namespace {

HANDLE start(const std::wstring& program) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION information = {};
  std::wstring command_line = quote(program);
  if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &startup, &information)) {
    fail(L"cannot start " + program);
  }
  CloseHandle(information.hThread);
  return information.hProcess;
}

void finish(HANDLE process, const std::wstring& program) {
  DWORD code = 1;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  if (code != 0) fail(program + L" ended with status " + std::to_wstring(code));
}

double timed_run(const std::wstring& program) {
  double begin = now_ms();
  HANDLE process = start(program);
  WaitForSingleObject(process, INFINITE);
  double took = now_ms() - begin;
  finish(process, program);
  return took;
}

// The process's peak working set, sampled while it lives: the child sleeps, so the launcher is
// still waiting for it, with its unpacking behind it, when the last samples are taken.
double peak_working_set(const std::wstring& program) {
  HANDLE process = start(program);
  SIZE_T peak = 0;
  for (;;) {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(process, &counters, sizeof counters)) {
      peak = std::max(peak, counters.PeakWorkingSetSize);
    }
    if (WaitForSingleObject(process, 5) == WAIT_OBJECT_0) break;
  }
  finish(process, program);
  if (peak == 0) fail(L"no working set for " + program);
  return static_cast<double>(peak);
}

}  // namespace

int starts_command(int argc, wchar_t** argv) {
  if (argc != 6) fail(L"usage: skorva_bench starts LAUNCHER TARGET CHILD RUNS");
  std::wstring launcher = argv[2], target = argv[3], child = argv[4];
  int runs = _wtoi(argv[5]);
  remove_tree(target);
  timed_run(launcher);  // unmeasured: the pages of both programs come into the cache
  timed_run(child);
  std::vector<double> first, second, direct;
  for (int run = 0; run < runs; ++run) {
    remove_tree(target);
    first.push_back(timed_run(launcher));
    second.push_back(timed_run(launcher));
    direct.push_back(timed_run(child));
  }
  remove_tree(target);
  std::vector<double> added;
  for (int run = 0; run < runs; ++run) added.push_back(second[run] - direct[run]);
  print_figure("first_start_ms", first);
  print_figure("second_start_ms", second);
  print_figure("direct_start_ms", direct);
  print_figure("first_over_direct", ratios(first, direct));
  print_figure("second_over_direct", ratios(second, direct));
  print_figure("second_added_ms", added);
  print_figure("second_over_first", ratios(second, first));
  return 0;
}

int direct_command(int argc, wchar_t** argv) {
  if (argc != 4) fail(L"usage: skorva_bench direct PROGRAM RUNS");
  std::wstring program = argv[2];
  int runs = _wtoi(argv[3]);
  timed_run(program);
  std::vector<double> direct;
  for (int run = 0; run < runs; ++run) direct.push_back(timed_run(program));
  print_figure("direct_start_ms", direct);
  return 0;
}

int peak_command(int argc, wchar_t** argv) {
  if (argc != 5) fail(L"usage: skorva_bench peak LAUNCHER TARGET CHILD");
  std::wstring launcher = argv[2], target = argv[3], child = argv[4];
  SetEnvironmentVariableW(L"BENCH_CHILD_SLEEP_MS", L"300");
  constexpr int runs = 3;
  std::vector<double> first, second, direct;
  for (int run = 0; run < runs; ++run) {
    remove_tree(target);
    first.push_back(peak_working_set(launcher));
    second.push_back(peak_working_set(launcher));
    direct.push_back(peak_working_set(child));
  }
  remove_tree(target);
  print_figure("first_start_peak_bytes", first);
  print_figure("second_start_peak_bytes", second);
  print_figure("direct_peak_bytes", direct);
  return 0;
}
