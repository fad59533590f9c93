// Whole processes, started the way a Windows parent starts them (CreateProcessW, then a wait):
//   starts: the launcher's first start (its target directory removed before each), its second
//     start (the directory intact), and a direct start of the child it carries; with a floor
//     program and the name of a file, also the floor of a second start (the program checksums the
//     target directory the launcher's way, then starts the child) and a repair start (that file
//     changed in one byte before);
//   peak: the peak working set and peak private bytes (GetProcessMemoryInfo) of each of those three
//     processes, and the private bytes of a program that only loads and uses SHELL32 as a
//     launcher does (what the system takes of any launcher's process);
//   stamp: later starts of a launcher built with --verify stamp over its intact tree, beside its
//     floor, a program that lists the tree's folders for every file's attributes and then starts
//     the child;
//   direct: starts of any one program, for comparison.
//
//   skorva_bench starts LAUNCHER TARGET CHILD RUNS [FLOOR REPAIRED]
//   skorva_bench peak LAUNCHER TARGET CHILD SHELL_IDLE
//   skorva_bench stamp LAUNCHER TARGET CHILD RUNS FLOOR
//   skorva_bench direct PROGRAM RUNS
#include <windows.h>
#include <psapi.h>

#include <algorithm>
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

struct Peaks {
  double working_set;
  double private_bytes;  // the peak commit charge, which is the process's private memory
};

// The process's peak working set and private bytes, sampled while it lives: the child sleeps, so
// the launcher is still waiting for it, with its unpacking behind it, when the last samples are
// taken.
Peaks peaks_of(const std::wstring& program) {
  HANDLE process = start(program);
  SIZE_T peak = 0, peak_private = 0;
  for (;;) {
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                             sizeof counters)) {
      peak = std::max(peak, counters.PeakWorkingSetSize);
      peak_private = std::max({peak_private, counters.PeakPagefileUsage, counters.PrivateUsage});
    }
    if (WaitForSingleObject(process, 5) == WAIT_OBJECT_0) break;
  }
  finish(process, program);
  if (peak == 0) fail(L"no working set for " + program);
  return {static_cast<double>(peak), static_cast<double>(peak_private)};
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
  if (argc != 6) fail(L"usage: skorva_bench peak LAUNCHER TARGET CHILD SHELL_IDLE");
  std::wstring launcher = argv[2], target = argv[3], child = argv[4], shell_idle = argv[5];
  SetEnvironmentVariableW(L"BENCH_CHILD_SLEEP_MS", L"300");
  constexpr int runs = 3;
  std::vector<double> first, second, direct, first_private, second_private, direct_private,
      idle_private;
  for (int run = 0; run < runs; ++run) {
    remove_tree_or_fail(target);
    Peaks peaks = peaks_of(launcher);
    first.push_back(peaks.working_set);
    first_private.push_back(peaks.private_bytes);
    peaks = peaks_of(launcher);
    second.push_back(peaks.working_set);
    second_private.push_back(peaks.private_bytes);
    peaks = peaks_of(child);
    direct.push_back(peaks.working_set);
    direct_private.push_back(peaks.private_bytes);
    idle_private.push_back(peaks_of(shell_idle).private_bytes);
  }
  remove_tree_or_fail(target);
  print_figure("first_start_peak_bytes", first);
  print_figure("second_start_peak_bytes", second);
  print_figure("direct_peak_bytes", direct);
  print_figure("first_start_peak_private_bytes", first_private);
  print_figure("second_start_peak_private_bytes", second_private);
  print_figure("direct_peak_private_bytes", direct_private);
  print_figure("shell_idle_peak_private_bytes", idle_private);
  return 0;
}

int stamp_command(int argc, wchar_t** argv) {
  if (argc != 7) fail(L"usage: skorva_bench stamp LAUNCHER TARGET CHILD RUNS FLOOR");
  std::wstring launcher = argv[2], target = argv[3], child = argv[4], floor = argv[6];
  int runs = _wtoi(argv[5]);
  std::wstring floor_arguments = L" " + quote(target) + L" " + quote(target + L"\\app.exe");
  remove_tree_or_fail(target);
  double first = timed_run(launcher);  // writes the tree and its stamp
  timed_run(launcher);                 // unmeasured: the caches warmed alike for both
  timed_run(floor, floor_arguments);
  timed_run(child);
  std::vector<double> second, floor_second, direct;
  for (int run = 0; run < runs; ++run) {
    for (int turn = 0; turn < 2; ++turn) {
      if ((run + turn) % 2 == 0) {
        second.push_back(timed_run(launcher));
      } else {
        floor_second.push_back(timed_run(floor, floor_arguments));
      }
    }
    direct.push_back(timed_run(child));
  }
  remove_tree_or_fail(target);
  print_value("first_start_ms", first);
  print_figure("stamp_second_start_ms", second);
  print_figure("stat_floor_ms", floor_second);
  print_figure("stamp_over_stat_floor", ratios(second, floor_second));
  print_figure("direct_start_ms", direct);
  print_figure("stamp_over_direct", ratios(second, direct));
  return 0;
}
