// What both floors of a later start do after their pass over the tree: start the child the way
// the launcher does (its quoted path as the whole command line, inheriting the standard handles),
// wait for it and hand back its exit code; 2 when it cannot be started.
#pragma once

#include <windows.h>

#include <string>

inline int run_floor_child(const wchar_t* program) {
  std::wstring command_line = L"\"" + std::wstring(program) + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child = {};
  if (!CreateProcessW(program, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &child)) {
    return 2;
  }
  CloseHandle(child.hThread);
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hProcess);
  return static_cast<int>(code);
}
