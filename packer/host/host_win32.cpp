// The host seam of skorva-pack on Windows (packer/host.h): paths are UTF-16 as the file system
// gives them. Only Win32-specific code.
#include <windows.h>

#include <string>

#include "packer/host/host.h"
#include "packer/host/pack_error.h"

namespace packer::host {

namespace fs = std::filesystem;

namespace {

// The system allocates the message buffer, which is freed once its text is copied. Trailing line
// ends, spaces and full stops are cut so that the text can close a one-line message: "Access is
// denied." with its line end becomes "Access is denied". A code with no text becomes "error" and
// its number.
std::string system_text(DWORD code) {
  wchar_t* text = nullptr;
  DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                    FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message(text != nullptr ? text : L"", length);
  LocalFree(text);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                              message.back() == L' ' || message.back() == L'.')) {
    message.pop_back();
  }
  if (message.empty()) return "error " + std::to_string(code);
  return utf8(fs::path(message));
}

[[noreturn]] void fail(const std::string& what, const fs::path& path, DWORD code) {
  throw PackError(what + " '" + utf8(path) + "': " + system_text(code));
}

// Opens `path` for reading; returns INVALID_HANDLE_VALUE, with `kind` set, when it is not a
// regular file (a folder, a device, a pipe).
HANDLE open_regular(const fs::path& path, const char*& kind) {
  // FILE_FLAG_BACKUP_SEMANTICS is what lets a directory be opened at all; without it the call
  // fails and the message could not say that the path is a directory. Other programs may still
  // read and write the file meanwhile.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) fail("cannot open", path, GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(file) != FILE_TYPE_DISK) {
    kind = "a device or pipe";
  } else if (!GetFileInformationByHandle(file, &info)) {
    DWORD code = GetLastError();
    CloseHandle(file);
    fail("cannot read", path, code);
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    kind = "a directory";
  }
  // kind also serves as the verdict, so callers must pass it in as null.
  if (kind != nullptr) {
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

HANDLE handle_of(intptr_t value) { return reinterpret_cast<HANDLE>(value); }

}  // namespace

std::string utf8(const fs::path& path) {
  const std::wstring& wide = path.native();
  // A zero length makes the conversion fail, so an empty path is answered here.
  if (wide.empty()) return {};
  // The first call, with no buffer, only measures; the second fills a string of that size. As the
  // length is passed explicitly, no terminating zero is counted.
  int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

fs::path from_utf8(const std::string& text) {
  if (text.empty()) return {};
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return fs::path(out);
}

InputFile::InputFile(const fs::path& path) : path_(path) {
  const char* kind = nullptr;
  HANDLE file = open_regular(path, kind);
  if (file == INVALID_HANDLE_VALUE) {
    throw PackError("refusing '" + utf8(path) + "': " + kind + ", not a regular file");
  }
  handle_ = reinterpret_cast<intptr_t>(file);
}
InputFile::~InputFile() { CloseHandle(handle_of(handle_)); }

size_t InputFile::read_some(void* buffer, size_t room) {
  DWORD got = 0;
  // ReadFile takes a 32-bit count, so one call asks for at most 1 GiB; a caller with more room
  // gets a short read and calls again.
  DWORD ask = room > (1u << 30) ? (1u << 30) : static_cast<DWORD>(room);
  if (!ReadFile(handle_of(handle_), buffer, ask, &got, nullptr)) {
    fail("cannot read", path_, GetLastError());
  }
  return got;
}

bool NewFile::create(const fs::path& path) {
  path_ = path;
  // CREATE_NEW fails when the name is taken, so testing and creating are one step. The share mode
  // 0 keeps other programs from opening the file until it is closed.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return false;
    fail("cannot create", path, code);
  }
  handle_ = reinterpret_cast<intptr_t>(file);
  return true;
}

NewFile::~NewFile() {
  if (handle_ != -1) CloseHandle(handle_of(handle_));
}

void NewFile::write(const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    // WriteFile takes a 32-bit count too: 5 GiB go out in rounds of at most 1 GiB, where a plain
    // cast would turn the size into 1 GiB.
    DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD done = 0;
    if (!WriteFile(handle_of(handle_), bytes, chunk, &done, nullptr)) {
      fail("cannot write", path_, GetLastError());
    }
    bytes += done;
    size -= done;
  }
}

void NewFile::write_at(uint64_t offset, const void* data, size_t size) {
  HANDLE file = handle_of(handle_);
  // A write at an offset moves the file pointer of a handle opened for ordinary writes; it is put
  // back so that the next write still appends.
  LARGE_INTEGER end;
  LARGE_INTEGER none{};
  // Moving by zero from the current position moves nothing and reports where it stands.
  if (!SetFilePointerEx(file, none, &end, FILE_CURRENT)) fail("cannot write", path_, GetLastError());
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    // The offset is split into two 32-bit halves: 0x100000010 gives OffsetHigh 1 and Offset 0x10.
    // On this handle, opened without FILE_FLAG_OVERLAPPED, WriteFile still finishes before it
    // returns.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD done = 0;
    if (!WriteFile(file, bytes, chunk, &done, &at)) fail("cannot write", path_, GetLastError());
    bytes += done;
    offset += done;
    size -= done;
  }
  if (!SetFilePointerEx(file, end, nullptr, FILE_BEGIN)) fail("cannot write", path_, GetLastError());
}

void NewFile::close() {
  HANDLE file = handle_of(handle_);
  // Cleared first so that the destructor does not close the handle a second time when this throws.
  handle_ = -1;
  if (!CloseHandle(file)) fail("cannot write", path_, GetLastError());
}

void NewFile::abandon() {
  if (handle_ != -1) CloseHandle(handle_of(handle_));
  handle_ = -1;
}

WholeFile::WholeFile(const fs::path& path) {
  const char* kind = nullptr;
  HANDLE file = open_regular(path, kind);
  if (file == INVALID_HANDLE_VALUE) throw PackError("'" + utf8(path) + "' is not a regular file");
  LARGE_INTEGER size;
  if (GetFileSizeEx(file, &size)) bytes_.reserve(static_cast<size_t>(size.QuadPart));
  // To the end as it is found, whatever the size was when the file was opened.
  std::string chunk(1 << 20, '\0');
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr)) {
      DWORD code = GetLastError();
      CloseHandle(file);
      fail("cannot read", path, code);
    }
    // A successful read of zero bytes marks the end of the file.
    if (got == 0) break;
    bytes_.append(chunk.data(), got);
  }
  CloseHandle(file);
}

char16_t upper_case_unit(char16_t unit) {
  wchar_t in = static_cast<wchar_t>(unit), out = in;
  // The invariant locale keeps the user's language out of the result. The call returns the number
  // of units written, so anything but 1 leaves the input unit unchanged.
  if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, &in, 1, &out, 1) != 1) return unit;
  return static_cast<char16_t>(out);
}

DirectoryIdentity directory_identity(const fs::path& path) {
  // Access 0 asks for neither reading nor writing, just enough to query the directory, and the
  // wide sharing avoids a clash with programs that have it open.
  HANDLE directory = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                 FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (directory == INVALID_HANDLE_VALUE) fail("cannot read", path, GetLastError());
  BY_HANDLE_FILE_INFORMATION information;
  BOOL read = GetFileInformationByHandle(directory, &information);
  DWORD error = GetLastError();
  CloseHandle(directory);
  if (!read) fail("cannot read", path, error);
  // The two 32-bit halves of the file index are joined into one number: high 1 and low 2 give
  // 0x100000002.
  return {information.dwVolumeSerialNumber,
          (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow};
}

unsigned long process_id() { return GetCurrentProcessId(); }

// Only a console handle has a console mode: a file or a pipe fails the call.
bool standard_error_is_terminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

fs::path running_program() {
  // Room for the longest extended path, about 32,767 characters. The returned length cuts off the
  // unused rest, and a failure, which returns 0, leaves an empty path.
  std::wstring buffer(32768, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(length);
  return fs::path(buffer);
}

}  // namespace packer::host
