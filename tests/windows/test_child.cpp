// The child that Windows tests put first in a payload: it reports on standard output what it
// received (UTF-8, one fact per line, control characters as <hh>) and then does what its TEST_CHILD_ variables ask.
//   TEST_CHILD_ECHO_STDIN=1   copy standard input to standard output (after the report)
//   TEST_CHILD_STDERR=text    write text and a newline on standard error
//   TEST_CHILD_SLEEP_MS=n     sleep n milliseconds before ending
//   TEST_CHILD_IGNORE_CTRL=1  consume console control events instead of ending
//   TEST_CHILD_CRASH=1        write through a null pointer
//   TEST_CHILD_EXIT=n         end with exit code n (decimal, or hexadecimal with 0x)
//   TEST_CHILD_QUIET=1        report nothing
// Run directly, it is also the helper that holds a file as another program would:
//   TEST_CHILD_HOLD=path      open path with no sharing at all (as a scanner does), write "held"
//                             on standard output, keep it TEST_CHILD_HOLD_MS milliseconds, end
//   TEST_CHILD_HOLD_AFTER_CLOSE=1  first wait (up to 60 s) until path exists and nobody has it
//                             open: taken the moment its writer closes it
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "support/report_escape.h"

namespace {

std::string utf8(const wchar_t* text) {
  if (text == nullptr) return "(null)";
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(bytes > 0 ? bytes - 1 : 0, '\0');
  if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
  return out;
}


std::wstring env(const wchar_t* name) {
  wchar_t value[32768];
  DWORD length = GetEnvironmentVariableW(name, value, 32768);
  if (length == 0 || length >= 32768) return L"";
  return value;
}

void say(const std::string& line) {
  std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written,
            nullptr);
}

BOOL WINAPI ignore_event(DWORD event) {
  say("event=" + std::to_string(event));
  return TRUE;
}

void list_directory(const std::wstring& directory, const std::wstring& prefix) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      list_directory(directory + L"\\" + name, prefix + name + L"\\");
    } else {
      unsigned long long size =
          (static_cast<unsigned long long>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
      say("file=" + utf8((prefix + name).c_str()) + " " + std::to_string(size));
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace

// Holds `path` as a scanner does; ends the process.
void hold_file(const std::wstring& path) {
  bool after_close = !env(L"TEST_CHILD_HOLD_AFTER_CLOSE").empty();
  const ULONGLONG give_up = GetTickCount64() + 60000;
  HANDLE file = INVALID_HANDLE_VALUE;
  for (;;) {
    file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE || !after_close || GetTickCount64() > give_up) break;
    Sleep(0);
  }
  if (file == INVALID_HANDLE_VALUE) {
    say("hold failed " + std::to_string(GetLastError()));
    ExitProcess(1);
  }
  say("held");
  Sleep(std::wcstoul(env(L"TEST_CHILD_HOLD_MS").c_str(), nullptr, 10));
  CloseHandle(file);
  ExitProcess(0);
}

extern "C" int wmain(int argc, wchar_t** argv) {
  std::wstring hold = env(L"TEST_CHILD_HOLD");
  if (!hold.empty()) hold_file(hold);
  if (env(L"TEST_CHILD_QUIET").empty()) {
    say("raw=" + report_escape(utf8(GetCommandLineW())));
    int count = 0;
    wchar_t** split = CommandLineToArgvW(GetCommandLineW(), &count);
    say("argc=" + std::to_string(count));
    for (int i = 0; i < count; ++i) say("arg" + std::to_string(i) + "=" + report_escape(utf8(split[i])));
    for (int i = 0; i < argc; ++i) say("crt" + std::to_string(i) + "=" + report_escape(utf8(argv[i])));
    for (const wchar_t* name : {L"SKORVA_ONEFILE_PARENT", L"SKORVA_ONEFILE_DIRECTORY",
                                L"SKORVA_ORIGINAL_ARGV0", L"SKORVA_ONEFILE_START",
                                L"SKORVA_ONEFILE_TIME_US", L"SKORVA_ONEFILE_RANDOM"}) {
      say("env " + utf8(name) + "=" + utf8(env(name).c_str()));
    }
    wchar_t path[32768];
    GetCurrentDirectoryW(32768, path);
    say("cwd=" + utf8(path));
    GetModuleFileNameW(nullptr, path, 32768);
    say("self=" + utf8(path));
    say("pid=" + std::to_string(GetCurrentProcessId()));
    std::wstring self = path;
    list_directory(self.substr(0, self.rfind(L'\\')), L"");
  }
  if (!env(L"TEST_CHILD_IGNORE_CTRL").empty()) SetConsoleCtrlHandler(ignore_event, TRUE);
  if (!env(L"TEST_CHILD_ECHO_STDIN").empty()) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got) {
      DWORD written = 0;
      WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), buffer, got, &written, nullptr);
    }
  }
  std::wstring error_text = env(L"TEST_CHILD_STDERR");
  if (!error_text.empty()) {
    std::string line = utf8(error_text.c_str()) + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written,
              nullptr);
  }
  std::wstring sleep = env(L"TEST_CHILD_SLEEP_MS");
  if (!sleep.empty()) Sleep(std::wcstoul(sleep.c_str(), nullptr, 10));
  if (!env(L"TEST_CHILD_CRASH").empty()) *static_cast<volatile int*>(nullptr) = 1;
  std::wstring code = env(L"TEST_CHILD_EXIT");
  UINT exit_code = code.empty() ? 0 : static_cast<UINT>(std::wcstoul(code.c_str(), nullptr, 0));
  ExitProcess(exit_code);
}
