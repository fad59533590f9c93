/*
 * Sends text to the standard streams or a message box, and ends the process. The queries on
 * subsystem and standard handles let a caller find out whether a stream can be used at all.
 */
#include "platform/output.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "platform/win32/win32.h"

namespace platform {

void exit_process(int status) { std::exit(status); }
void abort_process() { std::abort(); }

// puts adds a line break; the fputs below does not.
void stdout_put_line(const char* text) { std::puts(text); }
void stderr_write(const char* text) { std::fputs(text, stderr); }

// msvcrt's "%ls" stops at the first character that the narrow code page cannot hold, which would
// cut a path short. A console gets the text through WriteConsoleW; a file or pipe gets UTF-8, which
// holds every character.
void stderr_write_wide(const char16_t* text) {
  HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  size_t length = std::wcslen(wide(text));
  // WriteConsoleW bypasses the C stream, so text still buffered there must go out first to keep
  // the order.
  std::fflush(stderr);
  // GetConsoleMode succeeds only on a console, which makes it the test for one.
  if (handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode)) {
    DWORD written = 0;
    WriteConsoleW(handle, wide(text), static_cast<DWORD>(length), &written, nullptr);
    return;
  }
  // The first call only measures. With an explicit length no terminator is counted, and empty text
  // gives 0 and writes nothing.
  int bytes = WideCharToMultiByte(CP_UTF8, 0, wide(text), static_cast<int>(length), nullptr, 0,
                                  nullptr, nullptr);
  if (bytes <= 0) return;
  char* utf8 = static_cast<char*>(std::malloc(static_cast<size_t>(bytes)));
  if (utf8 == nullptr) return;
  WideCharToMultiByte(CP_UTF8, 0, wide(text), static_cast<int>(length), utf8, bytes, nullptr,
                      nullptr);
  std::fwrite(utf8, 1, static_cast<size_t>(bytes), stderr);
  std::free(utf8);
}

// The system allocates the text, so it must be freed with LocalFree, not free. On a return of 0,
// text is left untouched.
uint32_t format_system_message(uint32_t code, char** text) {
  char* buffer = nullptr;
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
      nullptr, code, 1033, reinterpret_cast<char*>(&buffer), 0, nullptr);
  if (length > 0) *text = buffer;
  return length;
}

uint32_t last_error() { return GetLastError(); }

bool is_windowed_program() {
  const auto* image = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + dos->e_lfanew);
  return nt->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI;
}

bool has_standard_handle(Stream stream) {
  HANDLE handle = GetStdHandle(stream == Stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  // FILE_TYPE_UNKNOWN can be a real answer or a failure; clearing the error first keeps an older
  // one from deciding which.
  SetLastError(NO_ERROR);
  return GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

void show_message_box(const char16_t* text) {
  using MessageBoxFunction = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
  // Loaded on demand, which keeps USER32 out of the launcher's imports.
  HMODULE user = LoadLibraryW(L"user32.dll");
  if (user == nullptr) return;
  auto message_box = reinterpret_cast<MessageBoxFunction>(
      reinterpret_cast<void*>(GetProcAddress(user, "MessageBoxW")));
  if (message_box == nullptr) return;
  wchar_t path[MAX_PATH] = L"";
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  const wchar_t* name = path;
  // The caption is what follows the last backslash: C:\\a\\b.exe gives b.exe.
  for (const wchar_t* at = path; *at != 0; ++at) {
    if (*at == L'\\') name = at + 1;
  }
  message_box(nullptr, wide(text), name, MB_OK | MB_ICONERROR);
}

}  // namespace platform
