/*
 * Packs a directory tree into one payload by reading each source file twice. Walker gathers the
 * files, and collect_sources sorts them, rejects clashing names and puts the child first; the
 * output path is then checked against that list. write_payload reads the contents once for sizes
 * and checksums, because PayloadWriter is given the total size before the first entry, and again
 * to write them. The second pass counts bytes against the first, so a file whose length changed in
 * between stops the run, and the temporary output is removed.
 */
#include "packer/directory_packer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <utility>

#include "packer/names.h"
#include "packer/program_image.h"
#include "packer/payload_writer.h"
#include "payload/entry_name.h"
#include "payload/format.h"

namespace packer {

namespace fs = std::filesystem;

namespace {

// 1,048,576 bytes, the buffer size of both reading passes; it also bounds each count cast to uInt
// for crc32.
constexpr size_t io_chunk = 1 << 20;

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

[[noreturn]] void refuse(const fs::path& path, const std::string& why) {
  throw PackError("refusing " + quoted(path) + ": " + why);
}

// Takes the error as an argument, so that a caller can save errno before another call overwrites
// it.
[[noreturn]] void system_failure(const std::string& what, const fs::path& path, int error) {
  throw PackError(what + " " + quoted(path) + ": " + std::strerror(error));
}

// Needs no case for symbolic links: the modes come from stat and fstat, which report what a link
// leads to.
const char* kind_of(mode_t mode) {
  if (S_ISFIFO(mode)) return "a fifo";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  return "not a file or directory";
}

// Whether `path` is `directory` or lies below it; both already resolved.
bool is_within(const fs::path& path, const fs::path& directory) {
  // Compares whole path components, not characters: /a/bc is not within /a/b, although the strings
  // share a prefix. A path equal to the directory counts as within.
  auto differing = std::mismatch(directory.begin(), directory.end(), path.begin(), path.end());
  return differing.first == directory.end();
}

// Symbolic links are followed, to files and directories alike, inside the root or out of it; a
// link that resolves to nothing or back to a directory above it is refused, and one that leads
// out of the root is named on `notes`.
class Walker {
 public:
  Walker(fs::path root, std::ostream& notes) : root_(std::move(root)), notes_(notes) {}

  std::vector<SourceFile> run() {
    struct stat info;
    if (stat(root_.c_str(), &info) != 0) system_failure("cannot read", root_, errno);
    if (!S_ISDIR(info.st_mode)) refuse(root_, "not a directory");
    resolved_root_ = fs::canonical(root_);
    // The root goes on the stack first, so a link back to it is caught at any depth.
    ancestors_.push_back({info.st_dev, info.st_ino});
    std::vector<std::string> components;
    walk(root_, components);
    return std::move(files_);
  }

 private:
  // `components` is one stack shared by the whole recursion, holding the names from the root down
  // to the current item. Each push is matched by a pop, so it is unchanged on return.
  void walk(const fs::path& directory, std::vector<std::string>& components) {
    std::vector<std::string> names;
    {
      // Closed at the end of this block, before the recursion below, so a deep tree does not hold
      // one open directory per level.
      std::unique_ptr<DIR, int (*)(DIR*)> stream(opendir(directory.c_str()), closedir);
      if (!stream) system_failure("cannot read directory", directory, errno);
      // readdir returns null both at the end and on failure; only a nonzero errno tells them
      // apart.
      errno = 0;
      while (dirent* item = readdir(stream.get())) {
        std::string name = item->d_name;
        if (name != "." && name != "..") names.push_back(std::move(name));
      }
      if (errno != 0) system_failure("cannot read directory", directory, errno);
    }
    // readdir promises no order; sorting makes the notes and the first refusal the same from run
    // to run.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      fs::path path = directory / name;
      struct stat info;
      if (stat(path.c_str(), &info) != 0) {
        // Saved because the lstat below may overwrite errno.
        int error = errno;
        struct stat link;
        if (lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
          // ENOENT means the target is missing. Other errors show their own text, such as ELOOP
          // for a link that leads to itself.
          refuse(path, error == ENOENT ? "a symbolic link to nothing"
                                       : "a symbolic link that cannot be followed (" +
                                             std::string(std::strerror(error)) + ")");
        }
        // Reached when the item is no link or has vanished since it was listed.
        system_failure("cannot read", path, error);
      }
      note_link_outside_root(path);
      components.push_back(name);
      if (S_ISDIR(info.st_mode)) {
        // Device and inode identify a directory whatever path led to it. Only ancestors are
        // compared, so two sibling links to one directory are both walked and its files packed
        // under both names.
        std::pair<dev_t, ino_t> id = {info.st_dev, info.st_ino};
        if (std::find(ancestors_.begin(), ancestors_.end(), id) != ancestors_.end()) {
          refuse(path, "a symbolic link to a directory that contains it");
        }
        ancestors_.push_back(id);
        walk(path, components);
        ancestors_.pop_back();
      } else if (S_ISREG(info.st_mode)) {
        add_file(path, components, info);
      } else {
        refuse(path, std::string(kind_of(info.st_mode)) + ", not a regular file");
      }
      components.pop_back();
    }
  }

  // Called for every path that stat could follow, so a link here resolves.
  void note_link_outside_root(const fs::path& path) {
    struct stat link;
    if (lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return;
    fs::path target = fs::canonical(path);
    if (is_within(target, resolved_root_)) return;
    notes_ << "skorva-pack: note: " << quoted(path) << " is a symbolic link to " << quoted(target)
           << ", outside the root; what it leads to is packed\n";
  }

  // Builds both forms of the entry name in step: the components bin and app.exe give bin\app.exe.
  // The checks run on the joined UTF-16 name, since that is what gets stored.
  void add_file(const fs::path& path, const std::vector<std::string>& components,
                const struct stat& info) {
    SourceFile file;
    file.path = path;
    // Kept so that refuse_misplaced_output can recognise this file under another path.
    file.identity = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
    for (const std::string& component : components) {
      std::u16string wide;
      try {
        wide = utf8_to_utf16(component);
      } catch (const std::invalid_argument&) {
        refuse(path, "its name is not valid UTF-8");
      }
      // A Linux name may hold what Windows takes for a separator.
      if (wide.find(u'\\') != std::u16string::npos) refuse(path, "a file name holds a backslash");
      if (!file.name.empty()) {
        file.name += '\\';
        file.name16 += u'\\';
      }
      file.name += component;
      file.name16 += wide;
    }
    // Counts UTF-16 units, not bytes: an é is two bytes in UTF-8 but one unit, an emoji four bytes
    // but usually two units.
    if (file.name16.size() > payload_format::max_name_units) {
      refuse(path, "its name is longer than " + std::to_string(payload_format::max_name_units) +
                       " UTF-16 units");
    }
    if (!entry_name_is_valid(file.name16.c_str())) {
      refuse(path,
             "Windows cannot hold its name as a plain path (a reserved character, a part that "
             "ends in a dot or a space or is longer than 255 units, or a device name)");
    }
    files_.push_back(std::move(file));
  }

  fs::path root_;
  std::ostream& notes_;
  // Free of links, so that canonical link targets can be compared with it component by component.
  fs::path resolved_root_;
  // The directories from the root down to the one being walked, innermost last.
  std::vector<std::pair<dev_t, ino_t>> ancestors_;
  std::vector<SourceFile> files_;
};

// Windows takes names that differ only in letter case for one file, and a file cannot share its
// name with a directory.
void refuse_case_clashes(const std::vector<SourceFile>& files) {
  // Both maps point into `files`, which must not be reordered or resized while they are in use.
  std::map<std::u16string, const SourceFile*> file_keys;
  std::map<std::u16string, const SourceFile*> directory_keys;
  for (const SourceFile& file : files) {
    // Records every directory prefix: a\b\c.txt adds the keys of a and a\b. Directories that
    // differ only in case are not refused in themselves; emplace keeps the first file seen for
    // each key.
    for (size_t at = file.name16.find(u'\\'); at != std::u16string::npos;
         at = file.name16.find(u'\\', at + 1)) {
      directory_keys.emplace(case_key(file.name16.substr(0, at)), &file);
    }
  }
  // A second pass, because a file may come before the directory it clashes with, as with a file
  // Data and a file data\x.
  for (const SourceFile& file : files) {
    std::u16string key = case_key(file.name16);
    // When the key is taken, emplace inserts nothing and `same` is the earlier file, which the
    // message names.
    auto [same, fresh] = file_keys.emplace(key, &file);
    if (!fresh) {
      refuse(file.path, "its name differs only in letter case from " + quoted(same->second->path));
    }
    auto directory = directory_keys.find(key);
    if (directory != directory_keys.end()) {
      refuse(file.path,
             "on Windows its name is also a directory holding " + quoted(directory->second->path));
    }
  }
}

// The child as an entry name: either separator, "." parts dropped, never above the root.
bool child_entry_name(const std::string& child, std::string& name) {
  std::string part;
  name.clear();
  // Runs one step past the end, where a made-up separator flushes the last part. "./bin//app.exe"
  // gives bin\app.exe; "bin/../app.exe" is rejected even though it stays below the root.
  for (size_t i = 0; i <= child.size(); ++i) {
    char c = i < child.size() ? child[i] : '/';
    if (c != '/' && c != '\\') {
      part += c;
      continue;
    }
    if (part == "..") return false;
    if (!part.empty() && part != ".") {
      if (!name.empty()) name += '\\';
      name += part;
    }
    part.clear();
  }
  // A leading separator marks an absolute path. Testing `name` first also ensures that child[0]
  // exists.
  return !name.empty() && child[0] != '/' && child[0] != '\\';
}

// Sole owner of a descriptor; -1 means it owns none, and the destructor then closes nothing.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) close(fd_);
  }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Opens a source for reading; a file swapped for something else since the walk (a fifo would
// block the read) is refused.
FileDescriptor open_source(const fs::path& path) {
  // O_NONBLOCK lets the open of a fifo return at once instead of waiting for a writer. The type is
  // then checked on the open descriptor, so it holds for the very file that is read.
  FileDescriptor fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) system_failure("cannot open", path, errno);
  struct stat info;
  if (fstat(fd.get(), &info) != 0) system_failure("cannot read", path, errno);
  if (!S_ISREG(info.st_mode))
    refuse(path, std::string(kind_of(info.st_mode)) + ", not a regular file");
  return fd;
}

// One read of up to `room` bytes; 0 at the end of the file.
size_t read_some(int fd, unsigned char* buffer, size_t room, const fs::path& path) {
  // Retries only when a signal interrupted the read. A short count is not the end of the file, so
  // callers read on until they get 0.
  for (;;) {
    ssize_t got = read(fd, buffer, room);
    if (got >= 0) return static_cast<size_t>(got);
    if (errno != EINTR) system_failure("cannot read", path, errno);
  }
}

// Borrows the descriptor and never closes it; the path serves only for error messages.
class FdSink : public ByteSink {
 public:
  FdSink(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
  void write(const void* data, size_t size) override {
    const char* bytes = static_cast<const char*>(data);
    // write may take only part of the data: if 4 of 10 bytes go out, the next turn offers the
    // remaining 6.
    while (size > 0) {
      ssize_t done = ::write(fd_, bytes, size);
      if (done < 0 && errno == EINTR) continue;
      if (done < 0) system_failure("cannot write", path_, errno);
      bytes += done;
      size -= static_cast<size_t>(done);
    }
  }

 private:
  int fd_;
  fs::path path_;
};

// A new file next to `output`, created exclusively so that no other file is ever overwritten.
FileDescriptor create_temporary(const fs::path& output, fs::path& temporary) {
  // Only a name already taken leads to another try, with the number at the end going from 0 to
  // 100. Staying in the output's directory lets the final rename work within one file system.
  for (int attempt = 0;; ++attempt) {
    temporary = output;
    temporary += ".part-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return FileDescriptor(fd);
    if (errno != EEXIST || attempt == 100) system_failure("cannot create", temporary, errno);
  }
}

// Needs the sizes and checksums from checksum_sources, as each entry is announced with them before
// its contents are read.
void stream_sources(const std::vector<SourceFile>& sources, PayloadWriter& writer) {
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[io_chunk]);
  for (const SourceFile& file : sources) {
    FileDescriptor fd = open_source(file.path);
    writer.begin_entry(file.name16, file.size, file.checksum);
    uint64_t left = file.size;
    try {
      for (;;) {
        // One byte beyond the size shows a file that has grown.
        size_t room = static_cast<size_t>(std::min<uint64_t>(io_chunk, left + 1));
        size_t got = read_some(fd.get(), buffer.get(), room, file.path);
        if (got == 0) break;
        // With a recorded size of 5, up to 6 bytes are asked for: getting 6 means growth, while
        // getting 5 leaves a one-byte read that should return 0.
        if (got > left) throw ContentsChanged();
        writer.write_contents(buffer.get(), got);
        left -= got;
      }
      // The file ended early, so it has shrunk since it was measured.
      if (left != 0) throw ContentsChanged();
    } catch (const ContentsChanged&) {
      throw PackError(quoted(file.path) + " changed while it was being packed");
    }
  }
}

}  // namespace

std::vector<SourceFile> collect_sources(const fs::path& root, const std::string& child,
                                        std::ostream& notes) {
  std::vector<SourceFile> files = Walker(root, notes).run();
  // The walk's order is not enough: it yields a\x before a.txt, but by bytes a.txt comes first, as
  // '.' (0x2E) is below '\' (0x5C).
  std::sort(files.begin(), files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.name < b.name; });
  refuse_case_clashes(files);
  std::string child_name;
  auto found = files.end();
  // A malformed child leaves `found` at the end and gets the same refusal as one that is not in
  // the tree. The match is exact, letter case included.
  if (child_entry_name(child, child_name)) {
    found = std::find_if(files.begin(), files.end(),
                         [&](const SourceFile& file) { return file.name == child_name; });
  }
  if (found == files.end()) {
    throw PackError("refusing child '" + child + "': not a regular file below " + quoted(root));
  }
  // The name is checked first; the file itself is examined only if the name passes.
  std::string problem = program_name_problem(found->name);
  if (problem.empty()) problem = program_file_problem(found->path);
  if (!problem.empty()) throw PackError("refusing child '" + child + "': " + problem);
  // Moves the child to the front and keeps the others in order: a, b, child, d becomes child, a,
  // b, d.
  std::rotate(files.begin(), found, found + 1);
  return files;
}

void checksum_sources(std::vector<SourceFile>& sources) {
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[io_chunk]);
  for (SourceFile& file : sources) {
    FileDescriptor fd = open_source(file.path);
    uLong crc = crc32(0L, Z_NULL, 0);
    uint64_t size = 0;
    while (size_t got = read_some(fd.get(), buffer.get(), io_chunk, file.path)) {
      crc = crc32(crc, buffer.get(), static_cast<uInt>(got));
      size += got;
    }
    // Counted from the bytes read rather than taken from stat, so size and checksum describe the
    // same read.
    file.size = size;
    file.checksum = payload_format::stored_checksum(static_cast<uint32_t>(crc));
  }
}

void refuse_misplaced_output(const fs::path& root, const std::vector<SourceFile>& sources,
                             const fs::path& output) {
  std::error_code error;
  fs::path resolved_root = fs::canonical(root, error);
  if (error) system_failure("cannot resolve", root, error.value());
  // The output need not exist yet: weakly_canonical resolves the part that does and normalises the
  // rest.
  fs::path resolved_output = fs::weakly_canonical(output, error);
  if (error) system_failure("cannot resolve", output, error.value());
  // The same file under any name: a hard link or a link from outside the root.
  struct stat existing;
  // If stat fails, there is no existing file to compare. This test precedes the one on location,
  // so a packed file is named in the message.
  if (stat(output.c_str(), &existing) == 0) {
    std::pair<uint64_t, uint64_t> identity = {existing.st_dev, existing.st_ino};
    for (const SourceFile& file : sources) {
      if (file.identity == identity) {
        refuse(output, "the output is one of the files to pack, " + quoted(file.path));
      }
    }
  }
  if (is_within(resolved_output, resolved_root)) {
    refuse(output, "the output lies below the root " + quoted(root) + ", whose files are packed");
  }
}

void write_payload_file(const fs::path& root, const std::string& child, const fs::path& output,
                        int level, std::ostream& notes) {
  std::vector<SourceFile> sources = collect_sources(root, child, notes);
  refuse_misplaced_output(root, sources, output);
  write_payload(sources, output, level);
}

void write_payload(std::vector<SourceFile>& sources, const fs::path& output, int level) {
  // Must come first: until then every size is 0 and the total below would be wrong.
  checksum_sources(sources);
  uint64_t stream_size = 2;  // the end marker
  for (const SourceFile& file : sources) {
    stream_size += entry_record_size(file.name16.size(), file.size);
  }

  fs::path temporary;
  FileDescriptor fd = create_temporary(output, temporary);
  // Starts only once the temporary file exists, so the handler has a file of this run to remove.
  try {
    FdSink sink(fd.get(), temporary);
    PayloadWriter writer(sink, stream_size, level);
    stream_sources(sources, writer);
    writer.finish();
    // close can report a write error that was held back, so it is checked before the rename.
    // Releasing first keeps the handler and the destructor from closing the descriptor again.
    if (close(fd.release()) != 0) system_failure("cannot write", temporary, errno);
    // rename replaces an existing output in one step, so the old file stays whole until the new
    // one is complete.
    if (rename(temporary.c_str(), output.c_str()) != 0) {
      system_failure("cannot create", output, errno);
    }
  } catch (...) {
    if (fd.get() >= 0) close(fd.release());
    unlink(temporary.c_str());
    throw;
  }
}

}  // namespace packer
