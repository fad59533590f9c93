// What the Windows tests and the Windows-side benchmarks share: running programs as a Windows
// parent does (CreateProcessW, standard streams redirected to files, the full 32-bit exit code
// from GetExitCodeProcess), quoting their arguments, and the files and trees they leave.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct Finished {
  uint32_t exit_code = 0;
  uint32_t process_id = 0;
  std::string out;  // bytes written on standard output
  std::string err;  // bytes written on standard error
};

using EnvironmentChanges = std::vector<std::pair<std::wstring, std::wstring>>;  // empty value: unset

// Starts `command_line` (its first element names the program) with the driver's environment plus
// `changes`, `input` on standard input, and waits for it.
Finished run_program(const std::wstring& command_line, const EnvironmentChanges& changes = {},
                     const std::string& input = "", const std::wstring& application = L"");

// Starts a program without waiting; returns its process handle.
void* start_program(const std::wstring& command_line, const EnvironmentChanges& changes,
                    const std::wstring& out_file, const std::wstring& err_file);

// Starts a program with the given standard handles (inheritable) without waiting.
void* start_with_handles(const std::wstring& command_line, const EnvironmentChanges& changes,
                         void* input, void* output, void* error);

std::wstring directory_of_driver();                     // where the test programs were built
std::wstring built_program(const std::wstring& name);   // directory_of_driver() + "\" + name
std::wstring local_app_data();                          // CSIDL_LOCAL_APPDATA
std::wstring quote(const std::wstring& argument);       // quoted for CommandLineToArgvW

// Removes a file, or a folder and everything below it, read-only files included. What cannot be
// removed is left and the rest removed; false when something was left, with the first refusal's
// error as the last error.
bool remove_tree(const std::wstring& path);
bool file_exists(const std::wstring& path);
std::string read_file(const std::wstring& path);
void write_file(const std::wstring& path, const std::string& contents);
uint64_t modification_time(const std::wstring& path);

std::string utf8(const std::wstring& text);
std::wstring wide(const std::string& utf8_text);
