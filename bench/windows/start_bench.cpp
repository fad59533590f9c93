// Whole processes, started the way a Windows parent starts them (CreateProcessW, then a wait):
//   starts: the launcher's first start (its target directory removed before each), its second
//     start (the directory intact), and a direct start of the child it carries; with a floor
//     program and the name of a file, also the floor of a second start (the program checksums the
//     target directory the launcher's way, then starts the child) and a repair start (that file
//     changed in one byte before);
//   peak: the peak working set (GetProcessMemoryInfo) of each of those three processes;
//   direct: starts of any one program, for comparison.
//
//   skorva_bench starts LAUNCHER TARGET CHILD RUNS [FLOOR REPAIRED]
//   skorva_bench peak LAUNCHER TARGET CHILD
//   skorva_bench direct PROGRAM RUNS
#include <windows.h>
#include <psapi.h>

#include <vector>

#include "commands.h"
#include "figures.h"

namespace {

HANDLE start(const std::wstring& program, const std::wstring& arguments = L"") {
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION information = {};
  std::wstring command_line = quote(program) + arguments;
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

double timed_run(const std::wstring& program, const std::wstring& arguments = L"") {
  double begin = now_ms();
  HANDLE process = start(program, arguments);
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

// Changes one byte of the file, keeping its length.
void change_one_byte(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            0, nullptr);
  unsigned char byte = 0;
  DWORD done = 0;
  if (file == INVALID_HANDLE_VALUE || !ReadFile(file, &byte, 1, &done, nullptr) || done != 1) {
    fail(L"cannot read " + path);
  }
  byte ^= 0xFF;
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  if (!WriteFile(file, &byte, 1, &done, nullptr)) fail(L"cannot change " + path);
  CloseHandle(file);
}

int starts_command(int argc, wchar_t** argv) {
  if (argc != 6 && argc != 8) {
    fail(L"usage: skorva_bench starts LAUNCHER TARGET CHILD RUNS [FLOOR REPAIRED]");
  }
  std::wstring launcher = argv[2], target = argv[3], child = argv[4];
  int runs = _wtoi(argv[5]);
  bool with_floor = argc == 8;
  std::wstring floor = with_floor ? argv[6] : L"";
  std::wstring repaired = with_floor ? target + L"\\" + argv[7] : L"";
  // The floor starts the child that the launcher unpacked, as the launcher does.
  std::wstring floor_arguments = L" " + quote(target) + L" " + quote(target + L"\\app.exe");
  remove_tree_or_fail(target);
  timed_run(launcher);  // unmeasured: the pages of both programs come into the cache
  timed_run(child);
  if (with_floor) timed_run(floor, floor_arguments);
  std::vector<double> first, second, direct, floor_second, repair;
  for (int run = 0; run < runs; ++run) {
    remove_tree_or_fail(target);
    first.push_back(timed_run(launcher));
    second.push_back(timed_run(launcher));
    if (with_floor) {
      floor_second.push_back(timed_run(floor, floor_arguments));
      change_one_byte(repaired);
      repair.push_back(timed_run(launcher));
    }
    direct.push_back(timed_run(child));
  }
  remove_tree_or_fail(target);
  std::vector<double> added;
  for (int run = 0; run < runs; ++run) added.push_back(second[run] - direct[run]);
  print_figure("first_start_ms", first);
  print_figure("second_start_ms", second);
  print_figure("direct_start_ms", direct);
  print_figure("first_over_direct", ratios(first, direct));
  print_figure("second_over_direct", ratios(second, direct));
  print_figure("second_added_ms", added);
  print_figure("second_over_first", ratios(second, first));
  if (with_floor) {
    print_figure("second_floor_ms", floor_second);
    print_figure("second_over_floor", ratios(second, floor_second));
    print_figure("repair_start_ms", repair);
    print_figure("repair_over_second", ratios(repair, second));
  }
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
    remove_tree_or_fail(target);
    first.push_back(peak_working_set(launcher));
    second.push_back(peak_working_set(launcher));
    direct.push_back(peak_working_set(child));
  }
  remove_tree_or_fail(target);
  print_figure("first_start_peak_bytes", first);
  print_figure("second_start_peak_bytes", second);
  print_figure("direct_peak_bytes", direct);
  return 0;
}
