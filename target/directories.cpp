// Directory creation for the payload's files. The system is asked only about directories that this
// run has neither made nor found present; failures are not reported here but show up when the file
// below cannot be opened.
#include "target/directories.h"

#include "common/failure.h"
#include "common/wide_buffer.h"
#include "platform/files.h"
#include "target/template.h"
#include "target/temporary_name.h"

MadeDirectories made_directories;

namespace {

constexpr char16_t profile_template[] = u"{HOME}";

// Adds a copy of path unless the list is full. A copy that cannot be made is not remembered
// either: the directory is then asked about again, which costs a call and changes no answer.
void remember(const char16_t* path) {
  if (made_directories.count >= made_directories_limit) return;
  char16_t* copy = wide_duplicate(path);
  if (copy == nullptr) return;
  made_directories.entries[made_directories.count++] = copy;
}

// The profile directory is known without asking, so an upward walk stops there.
void seed_with_profile_directory() {
  PathBuffer profile;
  profile.text[0] = 0;
  if (!expand_template(profile.text, profile_template, profile.capacity)) {
    report_template_failure(profile_template);
  }
  remember(profile.text);
}

bool is_known(const char16_t* path) {
  for (int32_t i = 0; i < made_directories.count; ++i) {
    if (wide_compare(made_directories.entries[i], path) == 0) return true;
  }
  return false;
}

bool is_drive_designator(const char16_t* path) {
  return path[0] != 0 && path[1] == u':' && path[2] == 0;
}

// The link is renamed to the folder's temporary name first, which frees the folder's name even
// where the link cannot be removed; its removal is then asked for, as a folder link and else as a
// file link. What the link points to is never opened.
void replace_link_with_folder(const char16_t* folder) {
  TemporaryPathBuffer aside;
  temporary_path_beside(folder, aside);
  if (!platform::rename_file(folder, aside.text)) return;  // the file's open below reports it
  if (!platform::remove_directory(aside.text)) platform::delete_file(aside.text);
  if (platform::create_directory(folder) == platform::DirectoryOutcome::created) remember(folder);
}

// A folder below the target directory: made, found real, or made in a link's place. Anything
// else (a file under its name) is left for the file's open to report.
void make_real_directory(const char16_t* folder) {
  if (is_known(folder)) return;
  platform::DirectoryOutcome outcome = platform::create_directory(folder);
  if (outcome == platform::DirectoryOutcome::refused) return;
  if (outcome == platform::DirectoryOutcome::created) {
    remember(folder);
    return;
  }
  platform::PathKind kind = platform::path_kind(folder);
  if (kind == platform::PathKind::directory) {
    remember(folder);
  } else if (kind == platform::PathKind::link) {
    replace_link_with_folder(folder);
  }
}

}  // namespace

bool make_directory(const char16_t* path) {
  if (made_directories.count == 0) seed_with_profile_directory();
  if (is_known(path)) return true;
  if (is_drive_designator(path)) return true;
  if (platform::create_directory(path) == platform::DirectoryOutcome::refused) return false;
  remember(path);
  return true;
}

void make_parent_directories(const char16_t* path) {
  PathBuffer directory;
  wide_copy(directory, path);

  // The last backslash, never the first character: a leading backslash names no parent.
  size_t cut = wide_length(directory.text);
  while (cut > 1 && directory.text[cut - 1] != u'\\') --cut;
  if (cut <= 1) return;
  directory.text[cut - 1] = 0;

  if (make_directory(directory.text)) return;
  // Refused, most likely because its own parent is missing: make that first, then try again.
  // A second refusal is left for the file's open to report.
  make_parent_directories(directory.text);
  make_directory(directory.text);
}

void make_target_file_directories(const char16_t* target_directory, const char16_t* path) {
  if (!make_directory(target_directory)) {
    make_parent_directories(target_directory);
    make_directory(target_directory);
  }
  // Each folder between the target directory and the file, outermost first.
  PathBuffer folder;
  wide_copy(folder, path);
  for (size_t at = wide_length(target_directory) + 1; folder.text[at] != 0; ++at) {
    if (folder.text[at] != u'\\') continue;
    folder.text[at] = 0;
    make_real_directory(folder.text);
    folder.text[at] = u'\\';
  }
}
