/*
 * Runs programs from the test driver and collects what they leave, with helpers for the files,
 * paths and text this takes. run_program gives a child temporary files as its standard streams,
 * waits for its end and reads them back; the two other starters return the process handle at once,
 * for the caller to wait on and close. The three share one route to CreateProcessW, which changes
 * the driver's own environment for the moment of the start and then puts it back. Failing to open,
 * create or start something throws, while read_file and remove_tree report failure through their
 * results.
 */
#include "harness/windows_process.h"

#include <windows.h>
#include <shlobj.h>

#include <stdexcept>

namespace {

HANDLE inheritable_file(const std::wstring& path, bool writing) {
  // TRUE marks the handle as inheritable; without it the value passed in STARTUPINFOW would mean
  // nothing inside the child. The sharing flags let the same file be opened again while the child
  // holds it.
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, TRUE};
  HANDLE handle = CreateFileW(path.c_str(), writing ? GENERIC_WRITE : GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes,
                              writing ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + utf8(path));
  return handle;
}

std::wstring temp_file(const wchar_t* tag) {
  wchar_t directory[MAX_PATH], name[MAX_PATH];
  GetTempPathW(MAX_PATH, directory);
  // The zero makes the system pick a free name and create an empty file under it, so two calls
  // with one tag get different names. The caller deletes the file.
  GetTempFileNameW(directory, tag, 0, name);
  return name;
}

// Applies the changes to this process's environment and gives back what to restore.
EnvironmentChanges apply(const EnvironmentChanges& changes) {
  EnvironmentChanges previous;
  for (const auto& [name, value] : changes) {
    wchar_t old[32768];
    // 32768 units hold the longest value Windows allows, terminator included. An unset variable
    // gives length 0 and is recorded with an empty value, which unsets it again when the result is
    // passed back to apply().
    DWORD length = GetEnvironmentVariableW(name.c_str(), old, 32768);
    previous.emplace_back(name, length ? std::wstring(old) : std::wstring());
    SetEnvironmentVariableW(name.c_str(), value.empty() ? nullptr : value.c_str());
  }
  return previous;
}

HANDLE start(const std::wstring& command_line, const EnvironmentChanges& changes, HANDLE in,
             HANDLE out, HANDLE err, const std::wstring& application) {
  // CreateProcessW gets no environment block below, so the child copies the driver's environment,
  // changes included. That environment belongs to the whole process: other threads see the changes
  // too until they are undone.
  EnvironmentChanges previous = apply(changes);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION information = {};
  // CreateProcessW may write into its command line, so it gets a copy of its own and not the
  // caller's constant string.
  std::wstring writable = command_line;
  BOOL started = CreateProcessW(application.empty() ? nullptr : application.c_str(),
                                writable.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                &startup, &information);
  // Undone before the result is tested, so that a failed start does not leave the changes behind.
  apply(previous);
  if (!started) throw std::runtime_error("cannot start " + utf8(command_line));
  // The thread handle is of no use to the callers; the process handle passes to them, to be closed
  // after use.
  CloseHandle(information.hThread);
  return information.hProcess;
}

void remove_tree_below(const std::wstring& path, DWORD* first_refusal) {
  // Called directly after the call that failed, before another one can replace the last error. A
  // later refusal leaves the recorded one alone.
  auto refused = [first_refusal] {
    if (*first_refusal == 0) *first_refusal = GetLastError();
  };
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        std::wstring name = found.cFileName;
        // Following "." would descend into the same folder without end, and ".." would climb out
        // of the tree.
        if (name != L"." && name != L"..") remove_tree_below(path + L"\\" + name, first_refusal);
      } while (FindNextFileW(search, &found));
      // The search holds the folder open, so it is closed before the folder is removed. If
      // something below was refused, this removal fails as well, but the error from below is
      // already recorded.
      FindClose(search);
    }
    if (!RemoveDirectoryW(path.c_str())) refused();
  } else {
    // DeleteFileW refuses a read-only file, so the attribute is cleared first.
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!DeleteFileW(path.c_str())) refused();
  }
}

}  // namespace

Finished run_program(const std::wstring& command_line, const EnvironmentChanges& changes,
                     const std::string& input, const std::wstring& application) {
  std::wstring in_path = temp_file(L"in"), out_path = temp_file(L"out"),
               err_path = temp_file(L"err");
  // Written and closed before the child's handle to it is opened: write_file shares its handle
  // with nobody. Files, unlike pipes, also let the child write any amount without the driver
  // reading alongside.
  write_file(in_path, input);
  HANDLE in = inheritable_file(in_path, false);
  HANDLE out = inheritable_file(out_path, true);
  HANDLE err = inheritable_file(err_path, true);
  HANDLE process = start(command_line, changes, in, out, err, application);
  // The child has its own inherited copies by now, so the driver's can go.
  CloseHandle(in), CloseHandle(out), CloseHandle(err);
  WaitForSingleObject(process, INFINITE);
  Finished finished;
  DWORD code = 0;
  // Asked after the wait, as a process still running would give STILL_ACTIVE in place of its code.
  GetExitCodeProcess(process, &code);
  finished.exit_code = code;
  finished.process_id = GetProcessId(process);
  CloseHandle(process);
  finished.out = read_file(out_path);
  finished.err = read_file(err_path);
  DeleteFileW(in_path.c_str()), DeleteFileW(out_path.c_str()), DeleteFileW(err_path.c_str());
  return finished;
}

void* start_program(const std::wstring& command_line, const EnvironmentChanges& changes,
                    const std::wstring& out_file, const std::wstring& err_file) {
  HANDLE out = inheritable_file(out_file, true);
  HANDLE err = inheritable_file(err_file, true);
  // The child shares the driver's standard input; its two outputs go to the named files.
  HANDLE process = start(command_line, changes, GetStdHandle(STD_INPUT_HANDLE), out, err, L"");
  CloseHandle(out), CloseHandle(err);
  return process;
}

void* start_with_handles(const std::wstring& command_line, const EnvironmentChanges& changes,
                         void* input, void* output, void* error) {
  return start(command_line, changes, input, output, error, L"");
}

std::wstring directory_of_driver() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring self = path;
  // Cuts at the last backslash and drops it: C:\build\tests.exe gives C:\build.
  return self.substr(0, self.rfind(L'\\'));
}

std::wstring built_program(const std::wstring& name) { return directory_of_driver() + L"\\" + name; }

std::wstring local_app_data() {
  wchar_t path[MAX_PATH];
  SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

std::wstring quote(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring quoted = L"\"";
  // The loop ends inside, after the backslashes are counted, because a run that reaches the end
  // needs its own treatment.
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < argument.size() && argument[i] == L'\\') ++i, ++backslashes;
    if (i == argument.size()) {
      quoted.append(backslashes * 2, L'\\');
      break;
    }
    if (argument[i] == L'"') {
      // Doubled, plus one to escape the quote itself: one backslash before a quote becomes three.
      quoted.append(backslashes * 2 + 1, L'\\');
    } else {
      quoted.append(backslashes, L'\\');
    }
    quoted += argument[i];
  }
  return quoted + L"\"";
}

bool remove_tree(const std::wstring& path) {
  DWORD first_refusal = 0;
  remove_tree_below(path, &first_refusal);
  if (first_refusal == 0) return true;
  // Set last, since the calls made after the first refusal have overwritten it.
  SetLastError(first_refusal);
  return false;
}

bool file_exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string read_file(const std::wstring& path) {
  // Sharing for writing lets a file be read while a running program still has it open for output.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "(unreadable)";
  std::string data;
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) data.append(buffer, got);
  CloseHandle(file);
  return data;
}

void write_file(const std::wstring& path, const std::string& contents) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write " + utf8(path));
  DWORD written = 0;
  WriteFile(file, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr);
  CloseHandle(file);
}

uint64_t modification_time(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  // Joins the halves of the FILETIME, so that a later time is a larger number; 0 stands for a file
  // that could not be queried.
  return (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
         data.ftLastWriteTime.dwLowDateTime;
}

std::string utf8(const std::wstring& text) {
  // The first call measures, the second converts. The length is passed explicitly, so no
  // terminator is counted and embedded nulls survive; an empty text measures 0 and stays empty.
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                  0, nullptr, nullptr);
  std::string out(bytes, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), bytes,
                      nullptr, nullptr);
  return out;
}

std::wstring wide(const std::string& text) {
  int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(units, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), units);
  return out;
}
