// The tree stamp. Portable core: the folders are listed through the platform seam, one listing per
// folder of the tree, and no payload file is opened.
#include "payload/stamp.h"

#include <libdeflate.h>

#include <cstdlib>
#include <cstring>

#include "common/little_endian.h"
#include "common/product.h"
#include "common/system_path.h"
#include "common/wide_buffer.h"
#include "payload/entry_index.h"
#include "platform/files.h"
#include "target_dir/temporary_name.h"

namespace {

constexpr unsigned char stamp_magic[4] = {'Q', 'E', 'V', 'S'};
constexpr uint64_t stamp_header_size = 24;
constexpr uint64_t stamp_record_size = 24;

struct FileAttributes {
  uint64_t size;
  uint64_t last_write_time;
  uint64_t file_id;
};

// An index entry's name as the folder listings are matched against it.
struct EntryName {
  const unsigned char* units;  // UTF-16LE, without the zero unit
  uint32_t length;
  uint32_t folder_length;  // the units before its last backslash; 0 for a file of the top folder
  // The first entry of the run of entries just before this one that share its folder: entries of
  // one run are of one folder without their names being compared again.
  uint32_t folder_run;
  uint64_t size;  // the entry's size: a file of another size is never recorded for it
};

// What one start knows of the stamp and the tree; the heap blocks live from load_tree_stamp (or
// record_tree_stamp) to release_tree_stamp.
struct StampState {
  uint64_t entry_count;
  EntryName* names;
  FileAttributes* observed;     // file_id 0: not found as a plain file in its folder
  unsigned char* written;       // per entry, 1 once this start wrote its file
  unsigned char* stamp_bytes;   // the stamp file as read; nullptr when none was usable
  uint32_t* name_table;         // open addressing over the entries' names: position + 1, 0 empty
  uint32_t* folder_table;       // the same over folders: a position of an entry in the folder
  uint64_t table_mask;
};
StampState stamp_state;

// Each listing's batch is large; one start lists one folder at a time.
platform::DirectoryListing listing;

char16_t unit_at(const unsigned char* units, uint32_t i) {
  return static_cast<char16_t>(units[2 * i] | (units[2 * i + 1] << 8));
}

void write_le(unsigned char* bytes, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

uint64_t hash_unit(uint64_t hash, char16_t unit) { return (hash ^ unit) * 0x100000001b3ULL; }
constexpr uint64_t hash_start = 0xcbf29ce484222325ULL;  // FNV-1a

uint64_t hash_units(uint64_t hash, const unsigned char* units, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) hash = hash_unit(hash, unit_at(units, i));
  return hash;
}

// Compared here rather than by memcmp: the names are short, and the runtime's memcmp is a call
// per pair that costs more than the comparison.
bool same_units(const unsigned char* a, const unsigned char* b, uint32_t units) {
  for (uint32_t i = 0; i < 2 * units; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

uint32_t index_checksum(const ProductParameters& product) {
  return static_cast<uint32_t>(read_le(product.entry_index + 4, 4));
}

void* allocate(uint64_t count, uint64_t size) {
  return count > SIZE_MAX / size ? nullptr : std::calloc(static_cast<size_t>(count), size);
}

// The entries' names, and empty tables over them; false when there is not memory enough.
bool prepare_names(const ProductParameters& product) {
  uint64_t count = 0;
  IndexEntry entry;
  for (uint64_t offset = first_index_entry;
       next_index_entry(product.entry_index, product.entry_index_size, offset, entry);) {
    ++count;
  }
  if (count >= UINT32_MAX / 4) return false;
  uint64_t slots = 16;
  while (slots < 2 * count) slots *= 2;
  StampState& state = stamp_state;
  state.entry_count = count;
  state.table_mask = slots - 1;
  state.names = static_cast<EntryName*>(allocate(count + 1, sizeof(EntryName)));
  state.observed = static_cast<FileAttributes*>(allocate(count + 1, sizeof(FileAttributes)));
  state.written = static_cast<unsigned char*>(allocate(count + 1, 1));
  state.name_table = static_cast<uint32_t*>(allocate(slots, sizeof(uint32_t)));
  state.folder_table = static_cast<uint32_t*>(allocate(slots, sizeof(uint32_t)));
  if (state.names == nullptr || state.observed == nullptr || state.written == nullptr ||
      state.name_table == nullptr || state.folder_table == nullptr) {
    release_tree_stamp();
    return false;
  }
  uint64_t position = 0;
  for (uint64_t offset = first_index_entry;
       next_index_entry(product.entry_index, product.entry_index_size, offset, entry);
       ++position) {
    EntryName& name = state.names[position];
    name.units = entry.name;
    name.length = entry.name_units;
    name.size = entry.size;
    name.folder_length = 0;
    for (uint32_t i = 0; i < name.length; ++i) {
      if (unit_at(name.units, i) == u'\\') name.folder_length = i;
    }
    const EntryName* before = position > 0 ? &state.names[position - 1] : nullptr;
    name.folder_run = before != nullptr && before->folder_length == name.folder_length &&
                              same_units(before->units, name.units, name.folder_length)
                          ? before->folder_run
                          : static_cast<uint32_t>(position);
    uint64_t slot = hash_units(hash_start, name.units, name.length) & state.table_mask;
    while (state.name_table[slot] != 0) slot = (slot + 1) & state.table_mask;
    state.name_table[slot] = static_cast<uint32_t>(position + 1);
  }
  return true;
}

bool same_folder(const EntryName& a, const EntryName& b) {
  if (a.folder_run == b.folder_run) return true;
  return a.folder_length == b.folder_length && same_units(a.units, b.units, a.folder_length);
}

// Whether `name` is the file `leaf` (leaf_length units) in the folder of `folder`.
bool names_file(const EntryName& name, const EntryName& folder, const char16_t* leaf,
                uint32_t leaf_length) {
  uint32_t start = folder.folder_length == 0 ? 0 : folder.folder_length + 1;
  if (name.length != start + leaf_length || !same_folder(name, folder)) return false;
  if (start > 0 && unit_at(name.units, folder.folder_length) != u'\\') return false;
  for (uint32_t i = 0; i < leaf_length; ++i) {
    if (unit_at(name.units, start + i) != leaf[i]) return false;
  }
  return true;
}

// Every entry of the folder of `folder` whose file the listing found gets its attributes. Every
// entry under that name: the index may hold one name twice. `folder_hash` is the hash of the
// folder's part of the names, backslash included.
void take_listed_file(const EntryName& folder, uint64_t folder_hash,
                      const platform::DirectoryEntry& listed) {
  StampState& state = stamp_state;
  uint64_t hash = folder_hash;
  for (uint32_t i = 0; i < listed.name_units; ++i) hash = hash_unit(hash, listed.name[i]);
  for (uint64_t slot = hash & state.table_mask; state.name_table[slot] != 0;
       slot = (slot + 1) & state.table_mask) {
    uint64_t position = state.name_table[slot] - 1;
    if (!names_file(state.names[position], folder, listed.name, listed.name_units)) continue;
    state.observed[position] = {listed.size, listed.last_write_time, listed.file_id};
  }
}

// Lists the folder of the entry at `position` unless it was listed already. A folder whose path
// does not fit is left unlisted: its files are read, as without a stamp.
void list_folder_of(const char16_t* target_directory, uint64_t position) {
  StampState& state = stamp_state;
  const EntryName& folder = state.names[position];
  uint64_t hash = hash_units(hash_start, folder.units, folder.folder_length);
  uint64_t slot = hash & state.table_mask;
  for (; state.folder_table[slot] != 0; slot = (slot + 1) & state.table_mask) {
    if (same_folder(state.names[state.folder_table[slot] - 1], folder)) return;
  }
  state.folder_table[slot] = static_cast<uint32_t>(position + 1);

  PathBuffer path;
  size_t directory_length = wide_length(target_directory);
  if (directory_length + 1 + folder.folder_length >= path.capacity) return;
  wide_copy(path, target_directory);
  size_t at = directory_length;
  if (folder.folder_length > 0) {
    path.text[at++] = u'\\';
    for (uint32_t i = 0; i < folder.folder_length; ++i) path.text[at++] = unit_at(folder.units, i);
  }
  path.text[at] = 0;
  SystemPathBuffer system_form;
  if (!platform::open_directory_listing(system_path(path.text, system_form),
                                       platform::FolderLink::listed_itself, &listing)) {
    return;
  }
  uint64_t folder_hash = hash_start;
  if (folder.folder_length > 0) {
    folder_hash = hash_unit(hash_units(hash_start, folder.units, folder.folder_length), u'\\');
  }
  platform::DirectoryEntry listed;
  while (platform::next_directory_entry(&listing, &listed)) {
    if (!listed.directory && !listed.link && listed.file_id != 0) {
      take_listed_file(folder, folder_hash, listed);
    }
  }
  platform::close_directory_listing(&listing);
}

// Every folder of the tree listed once, each entry's attributes as found.
void observe_tree(const char16_t* target_directory) {
  StampState& state = stamp_state;
  std::memset(state.observed, 0, sizeof(FileAttributes) * (state.entry_count + 1));
  std::memset(state.folder_table, 0, sizeof(uint32_t) * (state.table_mask + 1));
  for (uint64_t position = 0; position < state.entry_count; ++position) {
    // The index keeps a folder's files together: a run's first entry lists the folder for all.
    if (state.names[position].folder_run != position) continue;
    list_folder_of(target_directory, position);
  }
}

// False when the stamp's path would not fit: a product whose target directory is that long has
// no stamp, and its files are read.
bool stamp_path_of(const char16_t* target_directory, PathBuffer& path) {
  size_t name_length = sizeof stamp_file_name / sizeof(char16_t) - 1;
  if (wide_length(target_directory) + 1 + name_length >= path.capacity) return false;
  wide_copy(path, target_directory);
  wide_append_char(path, u'\\');
  wide_append(path, stamp_file_name);
  return true;
}

uint64_t stamp_size() { return stamp_header_size + stamp_record_size * stamp_state.entry_count; }

// The stamp file, whole, into a new heap block; nullptr when it cannot be read or is not of the
// expected size.
unsigned char* read_stamp_file(const char16_t* stamp_path) {
  SystemPathBuffer system_form;
  platform::Handle file = nullptr;
  if (!platform::open_file_for_reading(system_path(stamp_path, system_form), &file)) return nullptr;
  uint64_t length = 0;
  unsigned char* bytes = nullptr;
  if (platform::is_plain_file(file) && platform::file_size(file, &length) &&
      length == stamp_size()) {
    bytes = static_cast<unsigned char*>(allocate(length, 1));
  }
  uint64_t filled = 0;
  while (bytes != nullptr && filled < length) {
    uint64_t left = length - filled;
    uint32_t got = 0;
    if (!platform::read_file(file, bytes + filled, left < (1u << 20) ? uint32_t(left) : 1u << 20,
                             &got) ||
        got == 0) {
      std::free(bytes);
      bytes = nullptr;
    }
    filled += got;
  }
  platform::close_handle(file);
  return bytes;
}

// Whether the stamp's bytes are whole and of this product's payload.
bool stamp_is_sound(const ProductParameters& product, const unsigned char* bytes) {
  if (std::memcmp(bytes, stamp_magic, sizeof stamp_magic) != 0) return false;
  uint64_t size = stamp_size();
  if (read_le(bytes + 4, 4) != libdeflate_crc32(0, bytes + 8, static_cast<size_t>(size - 8))) {
    return false;
  }
  return read_le(bytes + 8, 4) == index_checksum(product) &&
         read_le(bytes + 12, 4) == stamp_state.entry_count &&
         read_le(bytes + 16, 8) == product.payload_size;
}

bool same_attributes(const FileAttributes& a, const FileAttributes& b) {
  return a.size == b.size && a.last_write_time == b.last_write_time && a.file_id == b.file_id;
}

// The stamp's bytes for what the tree holds now. A file that this start wrote is recorded with
// its attributes after the write. A file found intact (read, or trusted by the old stamp) is
// recorded only when it still has the attributes that the listing before any read found: another
// program may have changed it after it was checked, and its new contents were never read. An
// entry not recorded is all zeros, which no file matches; the next start reads that file.
void fill_stamp(const ProductParameters& product, const FileAttributes* before,
                unsigned char* bytes) {
  StampState& state = stamp_state;
  std::memcpy(bytes, stamp_magic, sizeof stamp_magic);
  write_le(bytes + 8, index_checksum(product), 4);
  write_le(bytes + 12, state.entry_count, 4);
  write_le(bytes + 16, product.payload_size, 8);
  for (uint64_t position = 0; position < state.entry_count; ++position) {
    const FileAttributes& now = state.observed[position];
    bool recorded = now.size == state.names[position].size &&
                    (state.written[position] != 0 || same_attributes(before[position], now));
    const FileAttributes none = {0, 0, 0};
    const FileAttributes& kept = recorded ? now : none;
    unsigned char* record = bytes + stamp_header_size + stamp_record_size * position;
    write_le(record, kept.size, 8);
    write_le(record + 8, kept.last_write_time, 8);
    write_le(record + 16, kept.file_id, 8);
  }
  uint64_t size = stamp_size();
  write_le(bytes + 4, libdeflate_crc32(0, bytes + 8, static_cast<size_t>(size - 8)), 4);
}

bool write_whole_file(platform::Handle file, const unsigned char* bytes, uint64_t size) {
  for (uint64_t done = 0; done < size;) {
    uint64_t left = size - done;
    uint32_t piece = left < (1u << 20) ? static_cast<uint32_t>(left) : 1u << 20;
    if (!platform::write_file(file, bytes + done, piece)) return false;
    done += piece;
  }
  return true;
}

// The bytes under a temporary name beside `stamp_path`, then renamed over it.
void replace_stamp_file(const char16_t* stamp_path, const unsigned char* bytes, uint64_t size) {
  TemporaryPathBuffer temporary;
  temporary_path_beside(stamp_path, temporary);
  SystemPathBuffer temporary_form, stamp_form;
  const char16_t* from = system_path(temporary.text, temporary_form);
  platform::delete_file(from);  // one that a killed start left
  platform::Handle file = nullptr;
  if (!platform::open_file_for_writing(from, &file)) return;
  bool placed = write_whole_file(file, bytes, size) &&
                platform::replace_file(file, system_path(stamp_path, stamp_form));
  platform::close_handle(file);
  if (!placed) platform::delete_file(from);
}

}  // namespace

bool load_tree_stamp(const ProductParameters& product, const char16_t* target_directory) {
  release_tree_stamp();
  if (!prepare_names(product)) return false;
  PathBuffer stamp_path;
  if (!stamp_path_of(target_directory, stamp_path)) return false;
  // Listed whether or not the stamp is usable: these are the attributes before any file is read,
  // which a new stamp may record only for files that still have them.
  observe_tree(target_directory);
  unsigned char* bytes = read_stamp_file(stamp_path.text);
  if (bytes == nullptr) return false;
  if (!stamp_is_sound(product, bytes)) {
    std::free(bytes);
    return false;
  }
  stamp_state.stamp_bytes = bytes;
  return true;
}

bool stamp_trusts(uint64_t position) {
  const StampState& state = stamp_state;
  if (state.stamp_bytes == nullptr || position >= state.entry_count) return false;
  const FileAttributes& found = state.observed[position];
  const unsigned char* record = state.stamp_bytes + stamp_header_size + stamp_record_size * position;
  return found.file_id != 0 && read_le(record, 8) == found.size &&
         read_le(record + 8, 8) == found.last_write_time && read_le(record + 16, 8) == found.file_id;
}

bool stamp_trusts_every_entry() {
  for (uint64_t position = 0; position < stamp_state.entry_count; ++position) {
    if (!stamp_trusts(position)) return false;
  }
  return stamp_state.stamp_bytes != nullptr;
}

void record_tree_stamp(const ProductParameters& product, const char16_t* target_directory) {
  PathBuffer stamp_path;
  if (!stamp_path_of(target_directory, stamp_path)) return;
  StampState& state = stamp_state;
  if (state.names == nullptr && !prepare_names(product)) return;
  // What the first listing found (nothing when there was none) is kept to compare with now.
  FileAttributes* before = state.observed;
  state.observed = static_cast<FileAttributes*>(allocate(state.entry_count + 1,
                                                         sizeof(FileAttributes)));
  if (state.observed == nullptr) {
    state.observed = before;
    return;
  }
  observe_tree(target_directory);
  bool every_file_found = true;
  for (uint64_t position = 0; position < state.entry_count; ++position) {
    if (state.observed[position].file_id == 0) every_file_found = false;
  }
  uint64_t size = stamp_size();
  auto* bytes = every_file_found ? static_cast<unsigned char*>(allocate(size, 1)) : nullptr;
  if (bytes != nullptr) {
    fill_stamp(product, before, bytes);
    replace_stamp_file(stamp_path.text, bytes, size);
    std::free(bytes);
  }
  std::free(before);
}

void note_written_entry(uint64_t position) {
  if (stamp_state.written != nullptr && position < stamp_state.entry_count) {
    stamp_state.written[position] = 1;
  }
}

void release_tree_stamp() {
  StampState& state = stamp_state;
  std::free(state.names);
  std::free(state.observed);
  std::free(state.written);
  std::free(state.stamp_bytes);
  std::free(state.name_table);
  std::free(state.folder_table);
  state = StampState{};
}
