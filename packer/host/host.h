// What skorva-pack needs of the system it runs on beyond std::filesystem: reading a regular file
// without ever blocking on something that only looks like one, creating a file that did not exist
// before, reading a whole file, the process id and the running program's own path.
// host_posix.cpp and host_win32.cpp implement it; the build picks one.
// Failures throw PackError with the system's own text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace packer::host {

// A path as UTF-8, for messages and entry names.
std::string utf8(const std::filesystem::path& path);
// A UTF-8 text as a path.
std::filesystem::path from_utf8(const std::string& text);

// An open regular file. Opening something else (a fifo, a device, a folder) is refused with a
// PackError that names what it is.
class InputFile {
 public:
  explicit InputFile(const std::filesystem::path& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  // Up to `room` bytes; 0 at the end of the file.
  size_t read_some(void* buffer, size_t room);

 private:
  std::filesystem::path path_;
  intptr_t handle_;
};

// A file created by this object, never one that existed before.
class NewFile {
 public:
  // False when something already has that name; throws for any other failure.
  bool create(const std::filesystem::path& path);
  ~NewFile();
  void write(const void* data, size_t size);
  // Overwrites bytes already written; the next write still goes to the end.
  void write_at(uint64_t offset, const void* data, size_t size);
  void close();  // throws when the bytes could not be written
  void abandon();  // closes without a word, so that the file can be removed

 private:
  std::filesystem::path path_;
  intptr_t handle_ = -1;
};

// A whole regular file, read into memory to its end. Read, not mapped: a file cut short while
// it is read simply ends early, where a mapping would fault on pages that are gone.
class WholeFile {
 public:
  explicit WholeFile(const std::filesystem::path& path);
  const unsigned char* data() const {
    return reinterpret_cast<const unsigned char*>(bytes_.data());
  }
  size_t size() const { return bytes_.size(); }

 private:
  std::string bytes_;
};

// One UTF-16 unit upper-cased on its own, by the system's Unicode case table (the unit itself
// when it has no upper case).
char16_t upper_case_unit(char16_t unit);

// What tells one directory from every other on this machine, however it is reached (a symbolic
// link, another spelling): the device and the file number. Throws PackError when it cannot be read.
struct DirectoryIdentity {
  uint64_t device, file;
  bool operator<(const DirectoryIdentity& other) const {
    return device != other.device ? device < other.device : file < other.file;
  }
};
DirectoryIdentity directory_identity(const std::filesystem::path& path);

unsigned long process_id();
// Whether standard error goes to a terminal (a console on Windows), where a line may be redrawn
// in place, rather than to a file or a pipe.
bool standard_error_is_terminal();
std::filesystem::path running_program();

}  // namespace packer::host
