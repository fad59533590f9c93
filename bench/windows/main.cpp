// The Windows-side benchmark program. Each command prints its figures one per line, for
// scripts/bench to read:
//   skorva_bench unpack PAYLOAD TARGET RUNS           the unpacking stage in this process
//   skorva_bench starts LAUNCHER TARGET CHILD RUNS    whole starts, first and second, and the child
//   skorva_bench peak LAUNCHER TARGET CHILD SHELL_IDLE  peak memory of those, and SHELL32's own
//   skorva_bench stamp LAUNCHER TARGET CHILD RUNS FLOOR   later starts by the stamp, its floor
//   skorva_bench cold PAYLOAD TARGET RUNS [one-core]  cold unpacking beside its one-thread floor
//   skorva_bench direct PROGRAM RUNS                  starts of one program alone
//   skorva_bench checksum FOLDER RUNS                 ways to CRC the files below a folder
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "commands.h"

extern "C" int wmain(int argc, wchar_t** argv) {
  if (argc >= 2 && std::wcscmp(argv[1], L"unpack") == 0) return unpack_command(argc, argv);
  if (argc >= 2 && std::wcscmp(argv[1], L"starts") == 0) return starts_command(argc, argv);
  if (argc >= 2 && std::wcscmp(argv[1], L"peak") == 0) return peak_command(argc, argv);
  if (argc >= 2 && std::wcscmp(argv[1], L"direct") == 0) return direct_command(argc, argv);
  if (argc >= 2 && std::wcscmp(argv[1], L"stamp") == 0) return stamp_command(argc, argv);
  if (argc >= 2 && std::wcscmp(argv[1], L"cold") == 0) return cold_command(argc, argv);
  if (argc >= 2 && std::wcscmp(argv[1], L"checksum") == 0) return checksum_command(argc, argv);
  std::fprintf(stderr,
               "usage: skorva_bench unpack PAYLOAD TARGET RUNS\n"
               "       skorva_bench starts LAUNCHER TARGET CHILD RUNS\n"
               "       skorva_bench peak LAUNCHER TARGET CHILD SHELL_IDLE\n"
               "       skorva_bench stamp LAUNCHER TARGET CHILD RUNS FLOOR\n"
               "       skorva_bench cold PAYLOAD TARGET RUNS [one-core]\n"
               "       skorva_bench direct PROGRAM RUNS\n"
               "       skorva_bench checksum FOLDER RUNS\n");
  return 2;
}
