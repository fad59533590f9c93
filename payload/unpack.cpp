#include "payload/unpack.h"

#include "common/ascii_case.h"
#include "common/failure.h"
#include "common/held_file.h"
#include "common/product.h"
#include "common/system_path.h"
#include "payload/crc32.h"
#include "payload/entry_index.h"
#include "payload/format.h"
#include "payload/reader.h"
#include "payload/stamp.h"
#include "platform/files.h"
#include "platform/output.h"
#include "target_dir/directories.h"
#include "target_dir/temporary_name.h"

void (*unpack_progress)(uint64_t done, uint64_t total) = nullptr;

namespace {

// Existing files are read with plain sequential reads into this buffer: under Wine and on virtual
// machines a mapping faults in every page and costs far more (bench/README.md: the file checksum
// figures, both ways and several buffer sizes).
unsigned char checksum_buffer[checksum_buffer_size];

Failure skip_contents(PayloadReader& reader, uint64_t size) {
  while (size > 0) {
    const unsigned char* bytes = nullptr;
    size_t piece = 0;
    // Passed over a window's worth at a time: nothing is done with the bytes.
    Failure failure = read_payload_span(reader, size, &bytes, &piece);
    if (failed(failure)) return failure;
    size -= piece;
  }
  return Failure{};
}

// A new file under the temporary name; a temporary that a killed start left there is removed
// first. Created exclusively: whatever stands under that name is never written through. A hold by
// another program is waited out for a moment; false with the system's last answer in `error`.
bool create_temporary(const char16_t* temporary, platform::Handle* file, uint32_t* error) {
  SystemPathBuffer system_form;
  const char16_t* name = system_path(temporary, system_form);
  HeldFileRetry retry = {};
  for (bool leftover_removed = false;; leftover_removed = true) {
    if (platform::open_file_for_writing(name, file)) return true;
    *error = platform::last_error();
    if (!leftover_removed) {
      platform::delete_file(name);
      continue;  // made once more at once
    }
    if (!wait_for_holder(retry, *error)) return false;
  }
}

void delete_temporary(const char16_t* temporary) {
  SystemPathBuffer system_form;
  platform::delete_file(system_path(temporary, system_form));
}

// The written temporary, still open, takes the target path's place in one step. A folder link
// standing where the file belongs cannot be replaced by a file: it is removed (the link itself)
// first. A target that another program holds (a scanner, the product still running from it) is
// waited out for a moment; false with the system's last answer in `error`.
bool replace_target(platform::Handle temporary, const char16_t* target_path, uint32_t* error) {
  SystemPathBuffer target_form;
  const char16_t* to = system_path(target_path, target_form);
  HeldFileRetry retry = {};
  for (;;) {
    if (platform::replace_file(temporary, to)) return true;
    *error = platform::last_error();
    if (platform::path_kind(to) == platform::PathKind::link) {
      if (platform::remove_directory(to) && platform::replace_file(temporary, to)) return true;
      *error = platform::last_error();
      return false;
    }
    if (!wait_for_holder(retry, *error)) return false;
  }
}

// Why a file could not be replaced, for its message. A rename over a file that another program
// has open gives access denied, as a read-only file does; the holder shows itself to an open that
// asks for what a replace needs.
uint32_t replace_refusal(const char16_t* target_path, uint32_t error) {
  if (error != held_file::access_denied) return error;
  SystemPathBuffer system_form;
  return platform::is_held_by_another_program(system_path(target_path, system_form))
             ? held_file::sharing_violation
             : error;
}

struct UnpackProgress {
  uint64_t done, total;
} progress;

void report_progress(uint64_t bytes) {
  progress.done += bytes;
  if (unpack_progress != nullptr) unpack_progress(progress.done, progress.total);
}

// Writes the entry's contents beside the target path and then puts them in its place, so that
// the target path holds either its old file or the whole new one, never a torn one, and a link
// under that name is replaced, never followed. The bytes written are checked against the stored
// checksum, so that an entry whose contents disagree with it is found as damage instead of being
// rewritten at every start; the old file then stays. A file still held by another program when
// the waits are over is named in its own failure. On any failure the decoding has stopped and the
// temporary is gone; only a start that is killed leaves one, for the next start to remove.
Failure write_contents(PayloadReader& reader, MadeDirectories& made,
                       const char16_t* target_directory, const char16_t* target_path,
                       uint64_t size, uint32_t checksum) {
  Failure failure = make_target_file_directories(made, target_directory, target_path);
  if (failed(failure)) {
    stop_payload_decoding(reader);
    return failure;
  }
  TemporaryPathBuffer temporary;
  temporary_path_beside(target_path, temporary);
  platform::Handle file = nullptr;
  uint32_t error = 0;
  if (!create_temporary(temporary.text, &file, &error)) {
    stop_payload_decoding(reader);
    return Failure{is_still_held(error) ? FailureKind::held_file : FailureKind::open_failed,
                   target_path};
  }
  uint32_t crc = 0;  // the CRC-32 of no bytes
  while (size > 0) {
    // Checked and written where the decoder left them, as much as it holds at once: no copy of
    // the payload's bytes, and as few writes as its blocks allow.
    const unsigned char* bytes = nullptr;
    size_t span = 0;
    failure = read_payload_span(reader, size, &bytes, &span);
    if (failed(failure)) break;
    uint32_t piece = static_cast<uint32_t>(span);
    crc = crc32_update(crc, bytes, piece);
    if (!platform::write_file(file, bytes, piece)) {
      failure = Failure{FailureKind::unpack_write_failed, nullptr, platform::last_error()};
      break;
    }
    size -= piece;
    report_progress(piece);
  }
  if (!failed(failure) && payload_format::stored_checksum(crc) != checksum) {
    failure = Failure{FailureKind::decode_failed};
  }
  // Not flushed before the rename: a kill or a crash of the launcher cannot tear a file renamed
  // only when complete, only a power loss could, and the next start tests every file anyway; a
  // flush per file about doubled the time of a first start. Renamed through its own handle: one
  // call to the system instead of an open, a rename and a close by name.
  if (!failed(failure) && !replace_target(file, target_path, &error)) {
    bool held = is_still_held(replace_refusal(target_path, error));
    failure = Failure{held ? FailureKind::held_file : FailureKind::open_failed, target_path};
  }
  platform::close_handle(file);
  if (failed(failure)) {
    stop_payload_decoding(reader);
    delete_temporary(temporary.text);
  }
  return failure;
}

// Launchers of one product started together would otherwise truncate files that the other has
// just written, while its child may be loading them. The lock is named after the target
// directory, so it covers the launchers that unpack into the same place. Only ASCII letters are
// folded to one case: two spellings of a directory that differ in the case of another letter,
// which the file system takes as one, get two locks.
void unpack_lock_name(const char16_t* target_directory, WideBuffer<64>& name) {
  uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a
  for (const char16_t* unit = target_directory; *unit != 0; ++unit) {
    hash = (hash ^ ascii_upper(*unit)) * 0x100000001b3ULL;
  }
  wide_copy(name, u"Local\\SkorvaUnpack-");
  for (int shift = 60; shift >= 0; shift -= 4) {
    wide_append_char(name, u"0123456789abcdef"[(hash >> shift) & 0xF]);
  }
}

// Where an entry's file goes: the target directory, one backslash, the name. The first entry's
// path is the child's.
struct Paths {
  const char16_t* target_directory;
  PathBuffer& target_path;
  PathBuffer& child_executable_path;
};

void build_target_path(const Paths& paths, const char16_t* name) {
  wide_copy(paths.target_path, paths.target_directory);
  wide_append_char(paths.target_path, u'\\');
  wide_append(paths.target_path, name);
  if (paths.child_executable_path.text[0] == 0) {
    wide_copy(paths.child_executable_path, paths.target_path.text);
  }
}

// The current entry's absolute path. Not on the stack: a failure that names the entry's file
// points here, and the run reports it after the stage has returned.
PathBuffer entry_target_path;

// What a failure after the lock leaves: the reader closed (its decoding stopped), nothing kept for
// the stamp and no stamp written, the lock released. Files written so far stay.
Failure end_unpacking_on(const Failure& failure, PayloadReader& reader, platform::Handle lock) {
  close_payload_reader(reader);
  release_tree_stamp();
  if (lock != nullptr) platform::release_named_lock(lock);
  return failure;
}

struct IndexWalk {
  bool all_match;
  uint64_t matching;  // entries from the first on whose files match; the next one does not
};

// The index's entries in order: each target path is built as the stream's would be, and the file
// there trusted by the stamp (when `stamped`) or else tested against the entry's size and
// checksum, until one differs.
IndexWalk walk_entry_index(const ProductParameters& product, const Paths& paths, bool stamped) {
  char16_t name[payload_format::max_name_units + 1];
  uint64_t offset = first_index_entry;
  IndexWalk walk = {false, 0};
  IndexEntry entry;
  while (next_index_entry(product.entry_index, product.entry_index_size, offset, entry)) {
    bool trusted = stamped && stamp_trusts(walk.matching);
    // A trusted file's path is not needed, but for the child's.
    if (!trusted || paths.child_executable_path.text[0] == 0) {
      copy_index_name(entry, name);
      build_target_path(paths, name);
    }
    bool intact =
        trusted || existing_file_checksum(paths.target_path.text, entry.size) == entry.checksum;
    if (!intact) return walk;
    ++walk.matching;
  }
  walk.all_match = true;
  return walk;
}

}  // namespace

uint32_t existing_file_checksum_in_reads(const char16_t* path, uint64_t expected_size,
                                         uint32_t read_size) {
  if (read_size > checksum_buffer_size) read_size = checksum_buffer_size;
  platform::Handle file = nullptr;
  SystemPathBuffer system_form;
  if (!platform::open_file_for_reading(system_path(path, system_form), &file)) return 0;
  // A link where a file belongs is never intact: it is replaced, whatever it points to.
  if (!platform::is_plain_file(file)) {
    platform::close_handle(file);
    return 0;
  }
  uint64_t length = 0;
  // A file of another length cannot be intact, whatever its checksum: it is never read.
  if (!platform::file_size(file, &length) || length != expected_size) {
    platform::close_handle(file);
    return 0;
  }
  uint32_t crc = 0;  // the CRC-32 of no bytes: an empty file matches an empty entry
  for (;;) {
    uint32_t got = 0;
    if (!platform::read_file(file, checksum_buffer, read_size, &got)) {
      platform::close_handle(file);
      return 0;
    }
    if (got == 0) break;  // the end of the file, of whatever size
    crc = crc32_update(crc, checksum_buffer, got);
  }
  platform::close_handle(file);
  return payload_format::stored_checksum(crc);
}

uint32_t existing_file_checksum(const char16_t* path, uint64_t expected_size) {
  return existing_file_checksum_in_reads(path, expected_size, checksum_buffer_size);
}

Failure unpack_payload(const ProductParameters& product, const char16_t* target_directory,
                       MadeDirectories& made, PayloadReader& reader,
                       PathBuffer& child_executable_path) {
  const bool index_usable = entry_index_is_valid(product.entry_index, product.entry_index_size);
  // The stamp's records follow the index's entries, so it needs one.
  const bool by_stamp = index_usable && product.verify_by_stamp;
  if (index_usable) {
    if (!payload_header_is_present(product.payload, product.payload_size)) {
      return Failure{FailureKind::header_missing};
    }
  } else {
    Failure failure = open_payload_reader(reader, product.payload, product.payload_size);
    if (failed(failure)) {
      close_payload_reader(reader);
      return failure;
    }
  }
  child_executable_path.text[0] = 0;
  progress = UnpackProgress{};
  PathBuffer& target_path = entry_target_path;
  target_path.text[0] = 0;
  const Paths paths = {target_directory, target_path, child_executable_path};

  WideBuffer<64> lock_name;
  unpack_lock_name(target_directory, lock_name);
  platform::Handle lock = platform::acquire_named_lock(lock_name.text);

  // With a usable index, the files are tested first and the payload decoded only when one of them
  // must be written; `tested` entries of the index matched, and the one after them did not.
  uint64_t tested = 0;
  const bool stamped = by_stamp && load_tree_stamp(product, target_directory);
  if (index_usable) {
    IndexWalk walk = walk_entry_index(product, paths, stamped);
    if (walk.all_match) {
      // Files that were read to be trusted are stamped for the next start.
      if (by_stamp && !(stamped && stamp_trusts_every_entry())) {
        record_tree_stamp(product, target_directory);
      }
      release_tree_stamp();
      if (lock != nullptr) platform::release_named_lock(lock);
      return Failure{};
    }
    tested = walk.matching;
    IndexEntry indexed;
    for (uint64_t offset = first_index_entry;
         next_index_entry(product.entry_index, product.entry_index_size, offset, indexed);) {
      progress.total += indexed.size;
    }
    Failure failure = open_payload_reader(reader, product.payload, product.payload_size);
    if (failed(failure)) return end_unpacking_on(failure, reader, lock);
    child_executable_path.text[0] = 0;  // the stream's first entry names the child
  }
  PayloadEntry entry;
  uint64_t index_offset = first_index_entry;
  for (uint64_t position = 0;; ++position) {
    Failure failure = read_payload_entry(reader, entry);
    if (failed(failure)) return end_unpacking_on(failure, reader, lock);
    if (entry.name.text[0] == 0) break;  // the end marker
    build_target_path(paths, entry.name.text);
    // What the walk learnt, and what the stamp says, hold for this entry only when the index
    // describes it as the stream does; the stream decides otherwise.
    IndexEntry indexed;
    bool described = index_usable &&
                     next_index_entry(product.entry_index, product.entry_index_size,
                                      index_offset, indexed) &&
                     indexed.size == entry.size && indexed.checksum == entry.checksum &&
                     index_name_equals(indexed, entry.name.text);
    bool known = described && position <= tested;
    // A file in a folder that this run created is missing: it is not looked for.
    bool intact = known ? position < tested
                        : (described && stamped && stamp_trusts(position)) ||
                              (!folder_created_by_this_run(made, paths.target_path.text) &&
                               existing_file_checksum(paths.target_path.text, entry.size) ==
                                   entry.checksum);
    if (intact) {
      failure = skip_contents(reader, entry.size);
      if (!failed(failure)) report_progress(entry.size);
    } else {
      failure = write_contents(reader, made, paths.target_directory, paths.target_path.text,
                               entry.size, entry.checksum);
      if (!failed(failure) && described && by_stamp) note_written_entry(position);
    }
    if (failed(failure)) return end_unpacking_on(failure, reader, lock);
  }
  close_payload_reader(reader);
  if (by_stamp) record_tree_stamp(product, target_directory);
  release_tree_stamp();
  if (lock != nullptr) platform::release_named_lock(lock);
  return Failure{};
}
