// Directory creation for the payload's files. The system is asked only about directories that this
// run has neither made nor found present; failures are not reported here but show up when the file
// below cannot be opened.
#include "target_dir/directories.h"

#include "common/failure.h"
#include "common/system_path.h"
#include "common/wide_buffer.h"
#include "platform/files.h"
#include "target_dir/template.h"

namespace {

constexpr char16_t profile_template[] = u"{HOME}";
// {HOME} names no product value.
constexpr ProductParameters no_product = {};

// Adds a copy of path unless the list is full. A copy that cannot be made is not remembered
// either: the directory is then asked about again, which costs a call and changes no answer.
void remember(MadeDirectories& made, const char16_t* path, bool created) {
  if (made.count >= made_directories_limit) return;
  char16_t* copy = wide_duplicate(path);
  if (copy == nullptr) return;
  made.lengths[made.count] = static_cast<uint32_t>(wide_length(path));
  made.created[made.count] = created;
  made.entries[made.count++] = copy;
}

// The profile directory is known without asking, so an upward walk stops there. It only saves
// calls: a profile that cannot be found (a service account, a broken profile) is simply not known,
// and a template that needs it reports that itself.
void seed_with_profile_directory(MadeDirectories& made) {
  PathBuffer profile;
  profile.text[0] = 0;
  if (expand_template(profile.text, profile_template, profile.capacity, no_product)) {
    remember(made, profile.text, false);
  }
}

// The entry of `path`'s first `length` units in the list; -1 when it is not there. Newest first:
// the files of one folder come together, so the folder asked about is mostly the last one made.
int32_t known_index(const MadeDirectories& made, const char16_t* path, size_t length) {
  for (int32_t i = made.count - 1; i >= 0; --i) {
    if (made.lengths[i] != length) continue;
    const char16_t* entry = made.entries[i];
    size_t same = 0;
    while (same < length && entry[same] == path[same]) ++same;
    if (same == length) return i;
  }
  return -1;
}

bool is_known(const MadeDirectories& made, const char16_t* path) {
  return known_index(made, path, wide_length(path)) >= 0;
}

bool is_drive_designator(const char16_t* path) {
  return path[0] != 0 && path[1] == u':' && path[2] == 0;
}

// A folder below the target directory: made, or found a real folder, or made in the place of a
// link (RemoveDirectoryW removes a symbolic link or junction itself, never what it points to).
// False when it is none of these (missing after a refusal, a file under its name, a link that
// cannot be removed): nothing may then be written below it.
bool make_real_directory(MadeDirectories& made, const char16_t* folder) {
  if (is_known(made, folder)) return true;
  SystemPathBuffer system_form;
  const char16_t* name = system_path(folder, system_form);
  // Refused or not, what stands under the name decides: a system may refuse an existing folder
  // with another reason than its existence.
  bool created = platform::create_directory(name) == platform::DirectoryOutcome::created;
  if (!created) {
    platform::PathKind kind = platform::path_kind(name);
    if (kind == platform::PathKind::link) {
      if (!platform::remove_directory(name) ||
          platform::create_directory(name) != platform::DirectoryOutcome::created) {
        return false;
      }
      created = true;
    } else if (kind != platform::PathKind::directory) {
      return false;
    }
  }
  remember(made, folder, created);
  return true;
}

}  // namespace

namespace {

// Where `text` (of `length` units) has its last backslash, never its first unit; `length` when
// there is none.
size_t last_backslash(const char16_t* text, size_t length) {
  for (size_t at = length; at > 1; --at) {
    if (text[at - 1] == u'\\') return at - 1;
  }
  return length;
}

}  // namespace

size_t cut_at_last_backslash(char16_t* text, size_t length) {
  size_t at = last_backslash(text, length);
  if (at != length) text[at] = 0;
  return at;
}

bool make_directory(MadeDirectories& made, const char16_t* path) {
  if (made.count == 0) seed_with_profile_directory(made);
  if (is_known(made, path)) return true;
  if (is_drive_designator(path)) return true;
  SystemPathBuffer system_form;
  platform::DirectoryOutcome outcome = platform::create_directory(system_path(path, system_form));
  if (outcome == platform::DirectoryOutcome::refused) return false;
  remember(made, path, outcome == platform::DirectoryOutcome::created);
  return true;
}

bool folder_created_by_this_run(const MadeDirectories& made, const char16_t* path) {
  const size_t length = wide_length(path);
  const size_t folder_end = last_backslash(path, length);
  if (folder_end == length) return false;  // no folder in the path
  int32_t at = known_index(made, path, folder_end);
  return at >= 0 && made.created[at];
}

// The directory above each refused one is asked next, up to one that is known, found or made (or
// until no backslash is left); then the refused levels are made on the way back down, outermost
// first. The levels are cut in place in one buffer, whatever the depth: going up turns the
// backslash that ends a level into the string's end, going down turns it back.
Failure make_parent_directories(MadeDirectories& made, const char16_t* path) {
  PathBuffer directory;
  // No directory of a path this long can be made, nor the file below it opened.
  if (wide_length(path) >= directory.capacity) return Failure{FailureKind::open_failed, path};
  wide_copy(directory, path);

  const size_t full_length = wide_length(directory.text);
  const size_t deepest_end = cut_at_last_backslash(directory.text, full_length);
  if (deepest_end == full_length) return Failure{};
  size_t end = deepest_end;
  while (!make_directory(made, directory.text)) {
    size_t above = cut_at_last_backslash(directory.text, end);
    if (above == end) break;
    end = above;
  }
  // Results on the way down are not looked at: a level still refused is left for the file's open
  // to report.
  while (end < deepest_end) {
    directory.text[end] = u'\\';
    end += wide_length(directory.text + end);
    make_directory(made, directory.text);
  }
  return Failure{};
}

Failure make_target_file_directories(MadeDirectories& made, const char16_t* target_directory,
                                     const char16_t* path) {
  if (!make_directory(made, target_directory)) {
    Failure failure = make_parent_directories(made, target_directory);
    if (failed(failure)) return failure;
    make_directory(made, target_directory);
  }
  PathBuffer folder;
  wide_copy(folder, path);
  // A folder below the target directory is remembered only once it and every folder above it were
  // found or made real: when the file's own folder is known, so is the rest of the way (one look-up
  // per file instead of one per level).
  const size_t length = wide_length(folder.text);
  const size_t folder_end = cut_at_last_backslash(folder.text, length);
  if (folder_end != length) {
    if (is_known(made, folder.text)) return Failure{};
    folder.text[folder_end] = u'\\';
  }
  // Each folder between the target directory and the file, outermost first.
  for (size_t at = wide_length(target_directory) + 1; folder.text[at] != 0; ++at) {
    if (folder.text[at] != u'\\') continue;
    folder.text[at] = 0;
    if (!make_real_directory(made, folder.text)) return Failure{FailureKind::open_failed, path};
    folder.text[at] = u'\\';
  }
  return Failure{};
}
