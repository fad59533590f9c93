// The host seam of skorva-pack on Linux and other POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <locale.h>
#include <unistd.h>
#include <wctype.h>

#include <cerrno>
#include <cstring>

#include "packer/host/host.h"
#include "packer/host/pack_error.h"

namespace packer::host {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what, const fs::path& path, int error) {
  throw PackError(what + " '" + utf8(path) + "': " + std::strerror(error));
}

const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a fifo";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "not a file or directory";
}

// Opens `path` for reading without blocking (a fifo put in a file's place would block). Returns -1,
// with `kind` set, when it is not a regular file.
int open_regular(const fs::path& path, const char*& kind) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) fail("cannot open", path, errno);
  // The descriptor is examined rather than the path, so the file that was checked is the one later
  // read, even if the name is pointed elsewhere meanwhile.
  struct stat info;
  if (fstat(fd, &info) != 0) {
    // Kept before close, which may overwrite errno.
    int error = errno;
    ::close(fd);
    fail("cannot read", path, error);
  }
  if (S_ISREG(info.st_mode)) return fd;
  ::close(fd);
  kind = kind_of(info.st_mode);
  return -1;
}

}  // namespace

// The path's bytes pass through unchecked; malformed UTF-8 is refused later, where utf8_to_utf16
// converts a name.
std::string utf8(const fs::path& path) { return path.string(); }

DirectoryIdentity directory_identity(const fs::path& path) {
  struct stat info;
  // stat follows symbolic links, so a link and its target give the same pair.
  if (stat(path.c_str(), &info) != 0) fail("cannot read", path, errno);
  return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}
fs::path from_utf8(const std::string& text) { return fs::path(text); }

InputFile::InputFile(const fs::path& path) : path_(path) {
  const char* kind = nullptr;
  handle_ = open_regular(path, kind);
  if (handle_ < 0) {
    // open_regular has closed the descriptor already, and the destructor does not run for a
    // constructor that throws.
    throw PackError("refusing '" + utf8(path) + "': " + kind + ", not a regular file");
  }
}
InputFile::~InputFile() { ::close(static_cast<int>(handle_)); }

size_t InputFile::read_some(void* buffer, size_t room) {
  for (;;) {
    ssize_t got = read(static_cast<int>(handle_), buffer, room);
    if (got >= 0) return static_cast<size_t>(got);
    // A signal that interrupts the read before any byte arrives is no failure; the read is tried
    // again.
    if (errno != EINTR) fail("cannot read", path_, errno);
  }
}

bool NewFile::create(const fs::path& path) {
  path_ = path;
  // O_EXCL with O_CREAT makes the existence test and the creation one step, so two processes
  // cannot both create the file; it also refuses a symbolic link at that name. The umask narrows
  // 0666.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EEXIST) return false;
  if (fd < 0) fail("cannot create", path, errno);
  handle_ = fd;
  return true;
}

NewFile::~NewFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

void NewFile::write(const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  // write may take fewer bytes than asked: of 10 bytes with 4 taken, the pointer moves by 4 and 6
  // remain for the next round.
  while (size > 0) {
    ssize_t done = ::write(static_cast<int>(handle_), bytes, size);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) fail("cannot write", path_, errno);
    bytes += done;
    size -= static_cast<size_t>(done);
  }
}

void NewFile::write_at(uint64_t offset, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    // pwrite leaves the file position alone, which lets the next write carry on at the end.
    ssize_t done = ::pwrite(static_cast<int>(handle_), bytes, size, static_cast<off_t>(offset));
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) fail("cannot write", path_, errno);
    bytes += done;
    offset += static_cast<uint64_t>(done);
    size -= static_cast<size_t>(done);
  }
}

void NewFile::close() {
  int fd = static_cast<int>(handle_);
  // Cleared before the close is tried, so that neither the destructor nor abandon closes the
  // number again when this throws.
  handle_ = -1;
  if (::close(fd) != 0) fail("cannot write", path_, errno);
}

void NewFile::abandon() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

WholeFile::WholeFile(const fs::path& path) {
  const char* kind = nullptr;
  int fd = open_regular(path, kind);
  if (fd < 0) throw PackError("'" + utf8(path) + "' is not a regular file");
  struct stat info;
  // The size only spares reallocations, so a failed fstat is ignored here.
  if (fstat(fd, &info) == 0) bytes_.reserve(static_cast<size_t>(info.st_size));
  // To the end as it is found, whatever the size was when the file was opened.
  std::string chunk(1 << 20, '\0');
  for (;;) {
    ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got == 0) break;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int error = errno;
      ::close(fd);
      fail("cannot read", path, error);
    }
    bytes_.append(chunk.data(), static_cast<size_t>(got));
  }
  ::close(fd);
}

char16_t upper_case_unit(char16_t unit) {
  // Made once, at the first call, and independent of the user's locale settings.
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  if (unicode == locale_t{}) return unit >= u'a' && unit <= u'z' ? unit - 32 : unit;  // ASCII only
  wint_t upper = towupper_l(unit, unicode);
  // An upper case beyond one UTF-16 unit cannot be returned, so the unit stays as it is.
  return upper <= 0xFFFF ? static_cast<char16_t>(upper) : unit;
}

unsigned long process_id() { return static_cast<unsigned long>(getpid()); }

bool standard_error_is_terminal() { return isatty(STDERR_FILENO) == 1; }

fs::path running_program() {
  // With an error code passed in, a failed read does not throw: the caller gets an empty path.
  std::error_code error;
  return fs::read_symlink("/proc/self/exe", error);
}

}  // namespace packer::host
