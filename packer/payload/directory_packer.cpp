#include "packer/payload/directory_packer.h"

#include <zlib.h>

#include <algorithm>
#include <map>
#include <set>
#include <memory>
#include <set>
#include <ostream>
#include <utility>

#include "packer/host/host.h"
#include "packer/host/names.h"
#include "packer/image/program_image.h"
#include "packer/payload/build_progress.h"
#include "packer/payload/writer.h"
#include "payload/entry_name.h"
#include "payload/format.h"

namespace packer {

namespace fs = std::filesystem;

namespace {

constexpr size_t io_chunk = 1 << 20;

std::string quoted(const fs::path& path) { return "'" + host::utf8(path) + "'"; }

[[noreturn]] void refuse(const fs::path& path, const std::string& why) {
  throw PackError("refusing " + quoted(path) + ": " + why);
}

[[noreturn]] void system_failure(const std::string& what, const fs::path& path,
                                 const std::error_code& error) {
  throw PackError(what + " " + quoted(path) + ": " + error.message());
}

const char* kind_of(fs::file_type type) {
  switch (type) {
    case fs::file_type::fifo: return "a fifo";
    case fs::file_type::socket: return "a socket";
    case fs::file_type::character: return "a character device";
    case fs::file_type::block: return "a block device";
    default: return "not a file or directory";
  }
}

// The status of what `path` names, links followed; a link that leads nowhere is refused.
fs::file_status followed_status(const fs::path& path) {
  std::error_code error;
  fs::file_status status = fs::status(path, error);
  if (!error && fs::exists(status)) return status;
  std::error_code link_error;
  if (fs::is_symlink(fs::symlink_status(path, link_error)) && !link_error) {
    bool nothing = !error || error == std::errc::no_such_file_or_directory;
    refuse(path, nothing ? "a symbolic link to nothing"
                         : "a symbolic link that cannot be followed (" + error.message() + ")");
  }
  if (!error) error = std::make_error_code(std::errc::no_such_file_or_directory);
  system_failure("cannot read", path, error);
}

// Whether `path` is `directory` or lies below it; both already resolved.
bool is_within(const fs::path& path, const fs::path& directory) {
  auto differing = std::mismatch(directory.begin(), directory.end(), path.begin(), path.end());
  return differing.first == directory.end();
}

// Symbolic links are followed, to files and directories alike, inside the root or out of it; a
// link that resolves to nothing or back to a directory above it is refused, and one that leads
// out of the root is named on `notes`. The walk keeps its own stack of open directories, so that
// neither its stack nor its cost per entry grows with the tree's depth: a directory is told from
// those above it by its identity, one look-up each, never by comparing it with every one of them.
class Walker {
 public:
  Walker(fs::path root, std::ostream& notes) : root_(std::move(root)), notes_(notes) {}

  std::vector<SourceFile> run() {
    if (!fs::is_directory(followed_status(root_))) refuse(root_, "not a directory");
    resolved_root_ = fs::canonical(root_);
    enter(root_);
    while (!open_.empty()) {
      OpenDirectory& directory = open_.back();
      if (directory.next == directory.names.size()) {
        leave();
        continue;
      }
      const std::string& name = directory.names[directory.next++];
      fs::path path = directory.path / host::from_utf8(name);
      fs::file_status status = followed_status(path);
      note_link_outside_root(path);
      components_.push_back(name);
      if (fs::is_directory(status)) {
        enter(path);  // its name stays in components_ until it is left
        continue;
      }
      if (fs::is_regular_file(status)) {
        add_file(path, components_);
      } else {
        refuse(path, std::string(kind_of(status.type())) + ", not a regular file");
      }
      components_.pop_back();
    }
    return std::move(files_);
  }

 private:
  struct OpenDirectory {
    fs::path path;
    std::vector<std::string> names;  // UTF-8, as the payload's names will be, in byte order
    size_t next = 0;
    host::DirectoryIdentity identity;
  };

  void enter(const fs::path& path) {
    OpenDirectory directory;
    directory.path = path;
    directory.identity = host::directory_identity(path);
    if (!open_identities_.insert(directory.identity).second) {
      refuse(path, "a symbolic link to a directory that contains it");
    }
    std::error_code error;
    for (fs::directory_iterator item(path, error), end; !error && item != end;
         item.increment(error)) {
      directory.names.push_back(host::utf8(item->path().filename()));
    }
    if (error) system_failure("cannot read directory", path, error);
    // Byte order of the UTF-8 names, whatever order the file system lists them in.
    std::sort(directory.names.begin(), directory.names.end());
    open_.push_back(std::move(directory));
  }

  void leave() {
    open_identities_.erase(open_.back().identity);
    open_.pop_back();
    if (!open_.empty()) components_.pop_back();  // the root has no name of its own
  }

  // Called for every path that could be followed, so a link here resolves.
  void note_link_outside_root(const fs::path& path) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error)) || error) return;
    fs::path target = fs::canonical(path, error);
    if (error || is_within(target, resolved_root_)) return;
    notes_ << "skorva-pack: note: " << quoted(path) << " is a symbolic link to " << quoted(target)
           << ", outside the root; what it leads to is packed\n";
  }

  void add_file(const fs::path& path, const std::vector<std::string>& components) {
    SourceFile file;
    file.path = path;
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
  fs::path resolved_root_;
  std::vector<OpenDirectory> open_;  // the directories being walked, the root first
  std::set<host::DirectoryIdentity> open_identities_;
  std::vector<std::string> components_;  // the names from the root down to the current entry
  std::vector<SourceFile> files_;
};

// Windows takes names that differ only in letter case for one file, and a file cannot share its
// name with a directory.
void refuse_case_clashes(const std::vector<SourceFile>& files) {
  std::map<std::u16string, const SourceFile*> file_keys;
  std::map<std::u16string, const SourceFile*> directory_keys;
  // Each file's directories from the deepest up; once one is known, so are those above it.
  for (const SourceFile& file : files) {
    for (size_t at = file.name16.rfind(u'\\'); at != std::u16string::npos && at != 0;
         at = file.name16.rfind(u'\\', at - 1)) {
      if (!directory_keys.emplace(case_key(file.name16.substr(0, at)), &file).second) break;
    }
  }
  for (const SourceFile& file : files) {
    std::u16string key = case_key(file.name16);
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

// Two names of one folder where one has the form of the short name that Windows may give the
// other: on a volume with short names both are one file, and each start would overwrite the one
// with the other. Files and folders alike.
void refuse_short_name_aliases(const std::vector<SourceFile>& files) {
  // Every part of every name, by its folder (the name before it, as a case key), once.
  struct Part {
    std::u16string name;
    const SourceFile* file;
    std::u16string path;  // the name up to and including this part
  };
  std::map<std::u16string, std::vector<Part>> folders;
  std::set<std::u16string> seen;
  for (const SourceFile& file : files) {
    size_t start = 0;
    for (;;) {
      size_t end = file.name16.find(u'\\', start);
      std::u16string path = file.name16.substr(0, end);
      if (seen.insert(case_key(path)).second) {
        std::u16string folder = start == 0 ? u"" : case_key(file.name16.substr(0, start - 1));
        folders[folder].push_back({file.name16.substr(start, end - start), &file, path});
      }
      if (end == std::u16string::npos) break;
      start = end + 1;
    }
  }
  for (const auto& [folder, parts] : folders) {
    auto longer = std::find_if(parts.begin(), parts.end(),
                               [](const Part& p) { return longer_than_short_name(p.name); });
    if (longer == parts.end()) continue;
    for (const Part& part : parts) {
      if (!has_short_name_form(part.name)) continue;
      refuse(part.file->path, "'" + utf16_to_utf8(part.path) +
                                  "' has the form of a short name that Windows may give '" +
                                  utf16_to_utf8(longer->path) +
                                  "' in the same folder, which would make them one file");
    }
  }
}

// The child as an entry name: either separator, "." parts dropped, never above the root.
bool child_entry_name(const std::string& child, std::string& name) {
  std::string part;
  name.clear();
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
  return !name.empty() && child[0] != '/' && child[0] != '\\';
}

class FileSink : public PatchableSink {
 public:
  explicit FileSink(host::NewFile& file) : file_(file) {}
  void write(const void* data, size_t size) override {
    file_.write(data, size);
    position_ += size;
  }
  uint64_t position() const override { return position_; }
  void write_at(uint64_t offset, const void* data, size_t size) override {
    file_.write_at(offset, data, size);
  }

 private:
  host::NewFile& file_;
  uint64_t position_ = 0;
};

// Counts the payload's bytes as they go out.
class CountingSink : public ByteSink {
 public:
  CountingSink(ByteSink& sink, BuildProgress& progress) : sink_(sink), progress_(progress) {}
  void write(const void* data, size_t size) override {
    sink_.write(data, size);
    progress_.compressed(size);
  }

 private:
  ByteSink& sink_;
  BuildProgress& progress_;
};

void stream_sources(const std::vector<SourceFile>& sources, PayloadWriter& writer,
                    BuildProgress* progress) {
  if (progress != nullptr) progress->begin_packing(sources.size());
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[io_chunk]);
  for (const SourceFile& file : sources) {
    host::InputFile input(file.path);
    writer.begin_entry(file.name16, file.size, file.checksum);
    uint64_t left = file.size;
    try {
      for (;;) {
        // One byte beyond the size shows a file that has grown.
        size_t room = static_cast<size_t>(std::min<uint64_t>(io_chunk, left + 1));
        size_t got = input.read_some(buffer.get(), room);
        if (got == 0) break;
        if (got > left) throw ContentsChanged();
        writer.write_contents(buffer.get(), got);
        if (progress != nullptr) progress->read(got);
        left -= got;
      }
      if (left != 0) throw ContentsChanged();
      if (progress != nullptr) progress->file_done();
    } catch (const ContentsChanged&) {
      throw PackError(quoted(file.path) + " changed while it was being packed");
    }
  }
}

}  // namespace

// A new file next to `output`, created exclusively so that no other file is ever overwritten.
void create_temporary(const fs::path& output, host::NewFile& file, fs::path& temporary) {
  for (int attempt = 0;; ++attempt) {
    temporary = output;
    temporary += ".part-" + std::to_string(host::process_id()) + "-" + std::to_string(attempt);
    if (file.create(temporary)) return;
    if (attempt == 100) refuse(temporary, "too many leftover temporary files beside it");
  }
}

std::vector<SourceFile> collect_sources(const fs::path& root, const std::string& child,
                                        std::ostream& notes) {
  std::vector<SourceFile> files = Walker(root, notes).run();
  std::sort(files.begin(), files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.name < b.name; });
  refuse_case_clashes(files);
  refuse_short_name_aliases(files);
  std::string child_name;
  auto found = files.end();
  if (child_entry_name(child, child_name)) {
    found = std::find_if(files.begin(), files.end(),
                         [&](const SourceFile& file) { return file.name == child_name; });
  }
  if (found == files.end()) {
    throw PackError("refusing child '" + child + "': not a regular file below " + quoted(root));
  }
  std::string problem = program_name_problem(found->name);
  if (problem.empty()) problem = program_file_problem(found->path);
  if (!problem.empty()) throw PackError("refusing child '" + child + "': " + problem);
  std::rotate(files.begin(), found, found + 1);
  return files;
}

void checksum_sources(std::vector<SourceFile>& sources, BuildProgress* progress) {
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[io_chunk]);
  if (progress != nullptr) progress->begin_checking(sources.size());
  for (SourceFile& file : sources) {
    host::InputFile input(file.path);
    uLong crc = crc32(0L, Z_NULL, 0);
    uint64_t size = 0;
    while (size_t got = input.read_some(buffer.get(), io_chunk)) {
      crc = crc32(crc, buffer.get(), static_cast<uInt>(got));
      size += got;
      if (progress != nullptr) progress->read(got);
    }
    file.size = size;
    file.checksum = payload_format::stored_checksum(static_cast<uint32_t>(crc));
    if (progress != nullptr) progress->file_done();
  }
}

void refuse_misplaced_output(const fs::path& root, const std::vector<SourceFile>& sources,
                             const fs::path& output) {
  std::error_code error;
  fs::path resolved_root = fs::canonical(root, error);
  if (error) system_failure("cannot resolve", root, error);
  fs::path resolved_output = fs::weakly_canonical(output, error);
  if (error) system_failure("cannot resolve", output, error);
  // Only a regular file or a new name is replaced: a fifo or a device there (or behind a link of
  // that name) would be swapped for a regular file. A folder is refused as the output is written.
  fs::file_type type = fs::status(output, error).type();
  if (type != fs::file_type::regular && type != fs::file_type::directory &&
      type != fs::file_type::not_found) {
    refuse(output, std::string("the output is ") + kind_of(type) +
                       ", and only a regular file or a new name is replaced");
  }
  // The same file under any name: a hard link or a link from outside the root.
  if (fs::exists(output, error)) {
    for (const SourceFile& file : sources) {
      std::error_code ignored;
      if (fs::equivalent(output, file.path, ignored)) {
        refuse(output, "the output is one of the files to pack, " + quoted(file.path));
      }
    }
  }
  if (is_within(resolved_output, resolved_root)) {
    refuse(output, "the output lies below the root " + quoted(root) + ", whose files are packed");
  }
}

std::vector<SourceFile> prepare_sources(const fs::path& root, const std::string& child,
                                        const fs::path& output, std::ostream& notes) {
  std::vector<SourceFile> sources = collect_sources(root, child, notes);
  refuse_misplaced_output(root, sources, output);
  checksum_sources(sources);
  return sources;
}

PayloadSummary write_payload(const std::vector<SourceFile>& sources, ByteSink& sink, int level,
                             int worker_threads, BuildProgress* progress) {
  uint64_t stream_size = 2;  // the end marker
  for (const SourceFile& file : sources) {
    stream_size += entry_record_size(file.name16.size(), file.size);
  }
  std::unique_ptr<CountingSink> counted;
  if (progress != nullptr) counted.reset(new CountingSink(sink, *progress));
  PayloadWriter writer(counted ? *counted : sink, stream_size, level, worker_threads);
  stream_sources(sources, writer, progress);
  writer.finish();
  return {sources.size(), writer.bytes_written(), writer.entry_index()};
}

void write_output_file(const fs::path& output,
                       const std::function<void(PatchableSink&)>& produce) {
  std::error_code ignored;
  if (fs::is_directory(output, ignored)) refuse(output, "the output names a folder");
  fs::path temporary;
  host::NewFile file;
  create_temporary(output, file, temporary);
  try {
    FileSink sink(file);
    produce(sink);
    file.close();
    std::error_code error;
    fs::rename(temporary, output, error);
    if (error) system_failure("cannot create", output, error);
  } catch (...) {
    file.abandon();
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw;
  }
}

void write_payload_file(const fs::path& root, const std::string& child, const fs::path& output,
                        int level, std::ostream& notes) {
  // Walked before the output's temporary file exists, so that it is never one of the sources.
  std::vector<SourceFile> sources = prepare_sources(root, child, output, notes);
  write_output_file(output, [&](ByteSink& sink) {
    write_payload(sources, sink, level, default_worker_threads);
  });
}

}  // namespace packer
