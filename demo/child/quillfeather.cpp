// The demo product's program: the first file of the demo payload, which the launcher starts after
// unpacking. It tells the user where it runs from, what it received from the launcher, and which
// files sit beside it, then ends with exit status 0. Win32 and the C runtime only.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

namespace {

// A listing of a big directory (say, the program started by hand from a download folder) stops
// here instead of walking the whole disk.
constexpr size_t kMostFiles = 1000;

// wmain sets both before the first line is written; write relies on them and checks neither.
HANDLE out_handle;
bool out_is_console;

// The console takes UTF-16 as it is; a pipe or a file gets UTF-8.
void write(const std::wstring& text) {
  DWORD done = 0;
  if (out_is_console) {
    WriteConsoleW(out_handle, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
    return;
  }
  // The null buffer makes this call only measure. The length is passed explicitly, so no
  // terminator is counted: "é" with its line end is 3 units and gives 4 bytes.
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                  0, nullptr, nullptr);
  // Empty text and a failed conversion both give 0, and then nothing is written.
  if (bytes <= 0) return;
  std::string utf8(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &utf8[0], bytes,
                      nullptr, nullptr);
  WriteFile(out_handle, utf8.data(), static_cast<DWORD>(utf8.size()), &done, nullptr);
}

void line(const std::wstring& text = L"") { write(text + L"\r\n"); }

// An unset variable gives false and leaves *value as it was; a variable set to nothing gives true
// and an empty string.
bool env(const wchar_t* name, std::wstring* value) {
  std::vector<wchar_t> buffer(32768);
  // The call below returns 0 for a missing variable and for an empty one, and only the last error
  // tells them apart. Without this reset, an error left by an earlier call could make an empty
  // variable look unset.
  SetLastError(ERROR_SUCCESS);
  DWORD length = GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size()));
  if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
  // For a buffer that is too small the call returns the size it needs, not a length, so the buffer
  // must not be read.
  if (length >= buffer.size()) return false;
  value->assign(buffer.data(), length);
  return true;
}

std::wstring module_path() {
  std::vector<wchar_t> buffer(32768);
  // On failure the length is 0 and the path comes out empty, which directory_of turns into ".".
  DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  return std::wstring(buffer.data(), length);
}

std::wstring directory_of(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  // The separator is dropped: "C:\Apps\tool.exe" gives "C:\Apps", and "C:\tool.exe" gives "C:", to
  // which collect_files adds its own backslash.
  return slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash);
}

std::wstring with_separators(unsigned long long number) {
  std::wstring digits = std::to_wstring(number);
  std::wstring grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before a digit when the digits from it to the end are a multiple of three:
    // 1234567 gets them at i = 1 (6 left) and i = 4 (3 left). Without i > 0, 123456 would start
    // with one.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += L',';
    grouped += digits[i];
  }
  return grouped;
}

std::wstring megabytes(unsigned long long bytes) {
  wchar_t text[64];
  swprintf(text, 64, L"%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
  return text;
}

// Text wider than the column is returned whole, so a column may shift but no digit is lost.
std::wstring pad_left(const std::wstring& text, size_t width) {
  return text.size() >= width ? text : std::wstring(width - text.size(), L' ') + text;
}

std::wstring pad_right(const std::wstring& text, size_t width) {
  return text.size() >= width ? text : text + std::wstring(width - text.size(), L' ');
}

struct FileEntry {
  std::wstring relative;
  unsigned long long size;
};

// Collects the files below `directory`; returns false when it stopped at kMostFiles.
bool collect_files(const std::wstring& directory, const std::wstring& prefix,
                   std::vector<FileEntry>* files) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((directory + L"\\*").c_str(), &found);
  // A folder that cannot be searched adds nothing and still counts as complete; false is kept for
  // the limit alone.
  if (search == INVALID_HANDLE_VALUE) return true;
  bool complete = true;
  do {
    std::wstring name = found.cFileName;
    // In a do-while loop, continue jumps to the condition, so the search still moves on to the
    // next entry.
    if (name == L"." || name == L"..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // Links to elsewhere are not followed: they could lead back up the tree.
      if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
      // The same vector goes down the tree, so the limit counts the files of all levels together.
      // A false from below ends this loop too, and each level closes its own search.
      complete = collect_files(directory + L"\\" + name, prefix + name + L"\\", files);
    } else {
      // The limit is tested only when one more file turns up: exactly 1000 files are a complete
      // listing, the 1001st makes it incomplete.
      if (files->size() >= kMostFiles) {
        complete = false;
      } else {
        // The high half is widened before the shift, since shifting a 32-bit value by 32 is
        // undefined. High 1 and low 5 give 4294967301.
        unsigned long long size =
            (static_cast<unsigned long long>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        files->push_back({prefix + name, size});
      }
    }
  } while (complete && FindNextFileW(search, &found));
  FindClose(search);
  return complete;
}

void show_variable(const wchar_t* name) {
  std::wstring value;
  // The longest name shown has 24 units, so a width of 26 leaves two spaces before its value.
  line(L"    " + pad_right(name, 26) + (env(name, &value) ? value : std::wstring(L"(not set)")));
}

}  // namespace

extern "C" int wmain() {
  out_handle = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  // GetConsoleMode succeeds only for a console handle, so its failure marks a pipe or a file; the
  // mode itself is not used.
  out_is_console = GetConsoleMode(out_handle, &mode) != 0;

  std::wstring self = module_path();
  std::wstring home = directory_of(self);
  std::wstring launcher_directory;
  bool from_launcher = env(L"SKORVA_ONEFILE_DIRECTORY", &launcher_directory);

  line(L"Brindlemoor Quillfeather 1.20 - demo");
  line(L"====================================");
  line();
  line(L"Where I run from");
  line(L"  my program         " + self);
  line(L"  my directory       " + home);
  if (from_launcher) {
    line(L"  launcher directory " + launcher_directory);
  } else {
    line(L"  (SKORVA_ONEFILE_DIRECTORY is not set: I was started directly, not by the launcher)");
  }
  std::vector<wchar_t> current(32768);
  DWORD current_length = GetCurrentDirectoryW(static_cast<DWORD>(current.size()), current.data());
  line(L"  working directory  " + std::wstring(current.data(), current_length));
  line(L"  process id         " + std::to_wstring(GetCurrentProcessId()));
  line();

  line(L"What I received");
  line(L"  command line       " + std::wstring(GetCommandLineW()));
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) {
    line(L"  (the command line could not be split)");
  } else {
    line(L"  " + std::to_wstring(count) + (count == 1 ? L" argument:" : L" arguments:"));
    for (int i = 0; i < count; ++i) {
      std::wstring argument = arguments[i];
      line(L"    [" + std::to_wstring(i) + L"] " + (argument.empty() ? L"(empty)" : argument));
    }
    // The array and its strings are one block, released by this single call; none of the pointers
    // may be used after it.
    LocalFree(arguments);
  }
  line();
  line(L"  From the launcher (its process id, where the launcher is, how it was called):");
  show_variable(L"SKORVA_ONEFILE_PARENT");
  show_variable(L"SKORVA_ONEFILE_DIRECTORY");
  show_variable(L"SKORVA_ORIGINAL_ARGV0");
  line();

  std::vector<FileEntry> files;
  bool complete = collect_files(home, L"", &files);
  std::sort(files.begin(), files.end(), [](const FileEntry& a, const FileEntry& b) {
    return _wcsicmp(a.relative.c_str(), b.relative.c_str()) < 0;
  });
  unsigned long long total = 0;
  for (const FileEntry& file : files) total += file.size;
  line(L"My files (" + std::to_wstring(files.size()) + (files.size() == 1 ? L" file, " : L" files, ") +
       megabytes(total) + L")");
  for (const FileEntry& file : files) {
    line(L"  " + pad_left(with_separators(file.size), 12) + L"  " + file.relative);
  }
  if (!complete) {
    line(L"  ... and more: I stopped listing after " + std::to_wstring(kMostFiles) + L" files.");
  }
  line();
  line(L"All is well. Goodbye.");
  return 0;
}
