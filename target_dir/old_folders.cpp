#include "target_dir/old_folders.h"

#include "common/folder_marker.h"
#include "common/system_path.h"
#include "common/wide_buffer.h"
#include "platform/files.h"
#include "target_dir/folder_choice.h"

namespace {

// Siblings looked at in one start (about 34 KiB on the stack); more are left for later starts.
constexpr uint32_t sibling_limit = 64;

struct Sibling {
  char16_t name[260];
  int64_t last_use;
};

// One listing at a time: the cleanup never lists a folder while it lists another.
platform::DirectoryListing listing;

// The listed entry's name, zero-terminated, in `name`; false for a name longer than a folder's
// entry can be.
bool listed_name(const platform::DirectoryEntry& entry, char16_t (&name)[260]) {
  if (entry.name_units >= 260) return false;
  for (uint32_t i = 0; i < entry.name_units; ++i) name[i] = entry.name[i];
  name[entry.name_units] = 0;
  return true;
}

// Lists the folder at `path` (a link there is followed); a drive alone is listed at its root.
bool open_listing(const char16_t* path) {
  PathBuffer folder;
  wide_copy(folder, path);
  if (folder.text[0] != 0 && folder.text[1] == u':' && folder.text[2] == 0) {
    wide_append_char(folder, u'\\');
  }
  SystemPathBuffer system_form;
  return platform::open_directory_listing(system_path(folder.text, system_form),
                                          platform::FolderLink::followed, &listing);
}

// Appends a backslash and `name`; false, leaving `path` as it was, when that does not fit.
bool append_component(PathBuffer& path, const char16_t* name) {
  size_t length = wide_length(path.text);
  if (length + 1 + wide_length(name) >= path.capacity) return false;
  wide_append_char(path, u'\\');
  wide_append(path, name);
  return true;
}

void cut_last_component(PathBuffer& path) {
  for (size_t at = wide_length(path.text); at > 0; --at) {
    if (path.text[at - 1] == u'\\') {
      path.text[at - 1] = 0;
      return;
    }
  }
}

bool is_dot_name(const char16_t* name) {
  return name[0] == u'.' && (name[1] == 0 || (name[1] == u'.' && name[2] == 0));
}

// Names as the file system takes them, ASCII letters in either case.
bool same_name(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    char16_t x = (*a >= u'a' && *a <= u'z') ? char16_t(*a - 32) : *a;
    char16_t y = (*b >= u'a' && *b <= u'z') ? char16_t(*b - 32) : *b;
    if (x != y) return false;
    if (x == 0) return true;
  }
}

// The folder's file opened alone, when it carries this product's owner line: no launcher holds it
// then, and none can take the folder while the handle stays open. Its time is the folder's last
// use.
bool open_own_folder_file(const ProductParameters& product, const char16_t* folder,
                          platform::Handle* file, int64_t* last_use) {
  PathBuffer path;
  wide_copy(path, folder);
  if (!append_component(path, folder_file_name)) return false;
  SystemPathBuffer system_form;
  if (!platform::open_folder_file_alone(system_path(path.text, system_form), file)) return false;
  char expected[folder_owner_line_length];
  product_owner_line(product, expected);
  char line[folder_owner_line_length + 1];
  uint32_t got = 0;
  bool owned = platform::is_plain_file(*file) &&
               platform::read_file(*file, line, sizeof line, &got) &&
               got == sizeof expected && platform::file_write_time(*file, last_use);
  for (uint32_t i = 0; owned && i < sizeof expected; ++i) owned = line[i] == expected[i];
  if (!owned) platform::close_handle(*file);
  return owned;
}

// Removes a name found in a listing that is no real folder: a file, or a link of either kind,
// which goes itself.
bool remove_name(const char16_t* path, const platform::DirectoryEntry& entry) {
  SystemPathBuffer system_form;
  const char16_t* name = system_path(path, system_form);
  return entry.directory ? platform::remove_directory(name) : platform::delete_file(name);
}

// Empties `folder` of everything but its own folder file, without recursion: each real folder
// found is entered at once and listed afresh, and left (and removed) once it holds nothing more.
bool empty_folder(const char16_t* folder) {
  PathBuffer path;
  wide_copy(path, folder);
  const size_t top_length = wide_length(folder);
  for (;;) {
    const bool at_top = wide_length(path.text) == top_length;
    if (!open_listing(path.text)) return false;
    bool entered = false;
    platform::DirectoryEntry entry;
    while (platform::next_directory_entry(&listing, &entry)) {
      char16_t name[260];
      if (!listed_name(entry, name)) {
        platform::close_directory_listing(&listing);
        return false;
      }
      if (is_dot_name(name)) continue;
      if (at_top && same_name(name, folder_file_name)) continue;
      if (!append_component(path, name)) {
        platform::close_directory_listing(&listing);
        return false;
      }
      if (entry.directory && !entry.link) {
        entered = true;
        break;
      }
      bool removed = remove_name(path.text, entry);
      cut_last_component(path);
      if (!removed) {
        platform::close_directory_listing(&listing);
        return false;
      }
    }
    platform::close_directory_listing(&listing);
    if (entered) continue;
    if (at_top) return true;
    SystemPathBuffer folder_form;
    if (!platform::remove_directory(system_path(path.text, folder_form))) return false;
    cut_last_component(path);
  }
}

bool remove_folder_holding_its_file(const char16_t* folder, platform::Handle file) {
  bool emptied = empty_folder(folder);
  platform::close_handle(file);
  if (!emptied) return false;
  // Between the close and the deletion another launcher may take the folder: its hold makes
  // the deletion fail, and the folder stays for it.
  PathBuffer path;
  wide_copy(path, folder);
  append_component(path, folder_file_name);
  SystemPathBuffer file_form, folder_form;
  return platform::delete_file(system_path(path.text, file_form)) &&
         platform::remove_directory(system_path(folder, folder_form));
}

}  // namespace

bool remove_product_folder(const ProductParameters& product, const char16_t* folder) {
  platform::Handle file = nullptr;
  int64_t last_use = 0;
  if (!open_own_folder_file(product, folder, &file, &last_use)) return false;
  return remove_folder_holding_its_file(folder, file);
}

void remove_old_versions(const ProductParameters& product, const char16_t* target_directory,
                         uint32_t keep) {
  PathBuffer parent;
  wide_copy(parent, target_directory);
  cut_last_component(parent);
  const char16_t* own_name = target_directory + wide_length(parent.text);
  if (*own_name != u'\\' || parent.text[0] == 0) return;
  ++own_name;

  if (!open_listing(parent.text)) return;
  Sibling siblings[sibling_limit];
  uint32_t count = 0;
  platform::DirectoryEntry entry;
  while (count < sibling_limit && platform::next_directory_entry(&listing, &entry)) {
    char16_t name[260];
    if (!entry.directory || entry.link || !listed_name(entry, name) || is_dot_name(name)) continue;
    if (same_name(name, own_name)) continue;
    PathBuffer folder;
    wide_copy(folder, parent.text);
    if (!append_component(folder, name)) continue;
    platform::Handle file = nullptr;
    int64_t last_use = 0;
    if (!open_own_folder_file(product, folder.text, &file, &last_use)) continue;
    platform::close_handle(file);
    // Kept in order, most recent first.
    uint32_t at = count++;
    for (; at > 0 && siblings[at - 1].last_use < last_use; --at) siblings[at] = siblings[at - 1];
    wide_copy(siblings[at].name, 260, name);
    siblings[at].last_use = last_use;
  }
  platform::close_directory_listing(&listing);

  // The target directory is the most recently used of all.
  for (uint32_t i = keep > 0 ? keep - 1 : 0; i < count; ++i) {
    PathBuffer folder;
    wide_copy(folder, parent.text);
    if (!append_component(folder, siblings[i].name)) continue;
    remove_product_folder(product, folder.text);
  }
}
