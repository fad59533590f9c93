// What the seam over the fake machine (seam.cpp) needs of it beyond what tests use: names folded as
// Windows folds them, the call log with its failure switches, the table of open handles and the
// process end. Only the fake's own sources include this.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "fake/fake.h"
#include "platform/types.h"

namespace fake {

// Keys of files and environment variables: a–z folded to upper case.
std::u16string fold(const std::u16string& text);
std::u16string parent_of(const std::u16string& path);  // empty for a drive or a bare name
bool is_drive(const std::u16string& path);
// A drive (C:) holds no entry of its own but is always a directory.
bool is_directory(const std::u16string& path);
// `path` with every link among its folders replaced by what it points to, as the system walks a
// path; the last component is kept as it is.
std::u16string through_folder_links(const std::u16string& path);
// The key whose contents a name holds: its own, or that of the name it is a hard link of.
std::u16string contents_key(const std::u16string& key);
// How many names the file under `key` has.
int name_count(const std::u16string& key);

// A console handler's thread may run child-process calls while the main thread goes on: the call
// log and the handle table are touched under this lock by the calls that either thread can make.
extern std::recursive_mutex child_calls_mutex;
using ChildCallsGuard = std::lock_guard<std::recursive_mutex>;

// Logs the call and tells whether a failure switch hits it; the switch's error becomes last_error.
bool log_and_check(const std::string& call, const std::u16string& argument_for_log,
                   const std::u16string& path_for_match = u"");

struct OpenFile {
  std::u16string key;
  bool writing;
  uint64_t position = 0;  // where the next read starts
  // Opened as a folder's file: held by a launcher using the folder (shares reading and writing,
  // not deletion), or alone (shares nothing).
  bool folder_use = false;
  bool alone = false;
};
// Whether one of this process's handles holds the file under `key` as a folder's file.
bool held_as_folder_file(const std::u16string& key);
platform::Handle new_handle(OpenFile file);
// The open file behind a handle; nullptr, and a note in handle_misuse, for one that is not open.
OpenFile* use_handle(platform::Handle handle, const char* call);
// Whether a handle holds the file under `key` open for writing. The launcher opens for writing
// without FILE_SHARE_DELETE, so while that handle lives the system refuses to delete the file or
// to rename it or another file over it.
bool open_for_writing(const std::u16string& key);
// Closes a handle, so that later uses are misuse; false when it was not open.
bool drop_handle(platform::Handle handle);

// Ends the process as exit_process or abort_process do, after at_process_end (and, in fuzzing
// builds with a trap armed, by jumping back to the trap instead).
[[noreturn]] void end_process(bool aborted, int status);

}  // namespace fake
