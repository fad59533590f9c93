// Directory creation for the payload's files. The system is asked only about directories that this
// run has neither made nor found present; failures are not reported here but show up when the file
// below cannot be opened.
#include "target/directories.h"

#include "common/failure.h"
#include "common/wide_buffer.h"
#include "platform/files.h"
#include "target/template.h"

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

// A folder below the target directory: made, or found a real folder, or made in the place of a
// link (RemoveDirectoryW removes a symbolic link or junction itself, never what it points to).
// False when it is none of these (missing after a refusal, a file under its name, a link that
// cannot be removed): nothing may then be written below it.
bool make_real_directory(const char16_t* folder) {
  if (is_known(folder)) return true;
  // Refused or not, what stands under the name decides: a system may refuse an existing folder
  // with another reason than its existence.
  if (platform::create_directory(folder) != platform::DirectoryOutcome::created) {
    platform::PathKind kind = platform::path_kind(folder);
    if (kind == platform::PathKind::link) {
      if (!platform::remove_directory(folder) ||
          platform::create_directory(folder) != platform::DirectoryOutcome::created) {
        return false;
      }
    } else if (kind != platform::PathKind::directory) {
      return false;
    }
  }
  remember(folder);
  return true;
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

bool make_target_file_directories(const char16_t* target_directory, const char16_t* path) {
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
    if (!make_real_directory(folder.text)) return false;
    folder.text[at] = u'\\';
  }
  return true;
}
