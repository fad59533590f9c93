// How the launcher ends and what it writes on its standard streams. Part of the platform seam (types.h).
#pragma once

#include "platform/types.h"

namespace platform {

[[noreturn]] void exit_process(int status);  // runtime exit(): flushes streams, runs exit handlers
[[noreturn]] void abort_process();           // runtime abort(): no message, no exit handlers

void stdout_put_line(const char* text);          // puts(): the text and one newline
void stderr_write(const char* text);             // narrow text, written as it stands
void stderr_write_wide(const char16_t* text);    // UTF-16 text, written whole (never cut short)

// FormatMessageA(ALLOCATE_BUFFER | IGNORE_INSERTS | FROM_SYSTEM, code, language 1033).
// Returns the number of characters and points *text at the system's buffer; 0 on failure, and then
// *text is left untouched.
uint32_t format_system_message(uint32_t code, char** text);

uint32_t last_error();  // GetLastError()

// A windowed program (the image's subsystem is the Windows GUI) may have no standard handles.
bool is_windowed_program();
enum class Stream { output, error };
// Whether the stream has a standard handle to write to: GetStdHandle gives neither null nor an
// invalid handle, and GetFileType knows what it is (the runtime library's own test).
bool has_standard_handle(Stream stream);
// MessageBoxW(NULL, text, <the program's file name>, MB_OK | MB_ICONERROR), with user32.dll loaded
// at this moment (LoadLibraryW, GetProcAddress), so that the image never imports it. Nothing is
// shown when the library or the function cannot be had.
void show_message_box(const char16_t* text);

}  // namespace platform
