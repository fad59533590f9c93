// The platform seam over the fake machine: each function does to the machine's state what its
// Win32 counterpart does to the system, logs itself where a test needs the order of calls, and
// fails when a failure switch says so. Only tests link it.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "fake/fake.h"
#include "fake/machine_internals.h"
#include "platform/child_process.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/image.h"
#include "platform/output.h"
#include "platform/progress_window.h"
#include "platform/system.h"
#include "platform/text.h"

namespace {

// The one lock for state that the console handler's thread shares with the main thread.
std::mutex shared_state_mutex;

// Plain paths from these lengths on are refused, as a stock Windows refuses them (fake.h).
constexpr size_t plain_file_path_limit = 260;
// Folders are cut off earlier than files, so a plain path of 250 units is refused by
// create_directory and still accepted by the calls that use the file limit.
constexpr size_t plain_directory_path_limit = 248;

// A text shorter than four units simply compares unequal, so an empty path is safe to pass and
// counts as plain.
bool is_extended(const std::u16string& path) { return path.compare(0, 4, u"\\\\?\\") == 0; }

// What a stock Windows does with a plain path of `limit` units or more: refuses it with `error`.
bool refused_as_too_long(const std::u16string& path, size_t limit, uint32_t error) {
  // The limit itself is already too long: with 260, a path of 259 units passes and one of 260 is
  // refused. Callers must hand over the path as they got it, not the result of plain_path, which
  // has lost the prefix that lifts the limit. last_error changes only on a refusal.
  if (path.size() < limit || is_extended(path)) return false;
  fake::machine().last_error = error;
  return true;
}

// The machine's name for a path given in either form.
std::u16string plain_path(const char16_t* path) {
  std::u16string text = path;
  // The share form has to be tested first, because it begins with the general prefix too.
  // `\\?\UNC\server\share` becomes `\\server\share` and `\\?\C:\a` becomes `C:\a`; with the tests
  // swapped, the share would come out as `UNC\server\share`.
  if (text.compare(0, 8, u"\\\\?\\UNC\\") == 0) return u"\\\\" + text.substr(8);
  if (is_extended(text)) return text.substr(4);
  return text;
}

}  // namespace

namespace platform {

using fake::machine;

void exit_process(int status) {
  // Logged before end_process takes over, so the entry is there however that call ends.
  machine().calls.push_back("exit_process " + std::to_string(status));
  fake::end_process(false, status);
}

void abort_process() {
  machine().calls.push_back("abort_process");
  fake::end_process(true, 0);
}

void stdout_put_line(const char* text) {
  machine().stdout_text += text;
  machine().stdout_text += '\n';
}
void stderr_write(const char* text) { machine().stderr_text += text; }
// Goes into the same text as stderr_write, so narrow and wide output keep the order in which they
// were written. Neither adds a line end, unlike stdout_put_line.
void stderr_write_wide(const char16_t* text) { machine().stderr_text += fake::utf8(text); }

bool is_windowed_program() { return machine().windowed; }

bool has_standard_handle(Stream stream) {
  Handle handle = stream == Stream::output ? machine().standard_handles.output
                                           : machine().standard_handles.error;
  // Both null and −1 (INVALID_HANDLE_VALUE) mean that there is no handle to write to.
  return handle != nullptr && handle != reinterpret_cast<Handle>(-1);
}

bool progress_window_open(const char16_t* title) {
  // Logged before the answer is known, so an attempt shows up in the calls even when no window is
  // available.
  machine().calls.push_back("progress_window_open " + fake::utf8(title));
  return machine().progress_window_available;
}

void progress_window_update(uint32_t permille) {
  machine().calls.push_back("progress_window_update " + std::to_string(permille));
  machine().progress_window_positions.push_back(permille);
}

void progress_window_close() { machine().calls.push_back("progress_window_close"); }

void show_message_box(const char16_t* text) {
  machine().calls.push_back("show_message_box");
  machine().message_boxes.push_back(text);
}

// Returns the message's length in bytes without its terminator. An unknown code gives 0 and leaves
// `*text` as it was, so the caller may read it only after a nonzero result.
uint32_t format_system_message(uint32_t code, char** text) {
  auto found = machine().system_messages.find(code);
  if (found == machine().system_messages.end()) return 0;
  *text = strdup(found->second.c_str());  // the system's buffer is never released either
  return static_cast<uint32_t>(found->second.size());
}

uint32_t last_error() { return machine().last_error; }

size_t narrow_byte_to_wide(char byte, char16_t out[2]) {
  // Without the cast, byte 0xE9 would be negative where char is signed and would widen to 0xFFE9;
  // with it, the unit is 0x00E9.
  auto value = static_cast<unsigned char>(byte);
  // The results follow mbtowc: −1 for a byte that does not convert, 0 for the null byte, 1 for the
  // rest. `out` is left unwritten only in the first case.
  if (machine().unconvertible_bytes.count(value) != 0) return static_cast<size_t>(-1);
  out[0] = value;
  out[1] = 0;
  return value == 0 ? 0 : 1;
}

bool is_wide_digit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

uint32_t get_environment_variable(const char16_t* name, char16_t* buffer, uint32_t capacity) {
  if (fake::log_and_check("get_environment_variable", name)) return 0;
  const std::u16string* value = fake::get_env(name);
  // Only a missing variable sets envvar_not_found here. One that exists with an empty value also
  // returns 0, given room for the terminator, but leaves last_error alone, so 0 by itself does not
  // tell the two apart.
  if (value == nullptr) {
    machine().last_error = fake::error::envvar_not_found;
    return 0;
  }
  // The result has two meanings, told apart by comparing it with the capacity. For the value
  // "abc", a capacity of 4 copies it and returns 3, the length without the terminator; a capacity
  // of 3 writes nothing and returns 4, the size needed with it.
  if (value->size() + 1 > capacity) return static_cast<uint32_t>(value->size() + 1);
  std::memcpy(buffer, value->c_str(), (value->size() + 1) * sizeof(char16_t));
  return static_cast<uint32_t>(value->size());
}

bool set_environment_variable(const char16_t* name, const char16_t* value) {
  if (fake::log_and_check("set_environment_variable", name)) return false;
  // A null value is passed on as null and so stays distinct from a pointer to an empty text, which
  // is passed on as an empty string.
  if (value == nullptr) {
    fake::set_env(name, nullptr);
  } else {
    std::u16string copy = value;
    fake::set_env(name, &copy);
  }
  return true;
}

void clear_dll_directory() { machine().calls.push_back("clear_dll_directory"); }
uint32_t current_process_id() { return machine().process_id; }

// Like GetModuleFileNameW: a path longer than the buffer comes back cut to capacity − 1 units.
uint32_t module_file_name(char16_t* buffer, uint32_t capacity) {
  if (fake::log_and_check("module_file_name", u"") || !machine().module_path_available) return 0;
  // Must come before the arithmetic below: with a capacity of 0, `capacity - 1` would wrap round
  // to the largest uint32_t and become the length to copy.
  if (capacity == 0) return 0;
  const std::u16string& path = machine().module_path;
  size_t length = path.size() < capacity ? path.size() : capacity - 1;
  std::memcpy(buffer, path.data(), length * sizeof(char16_t));
  buffer[length] = 0;
  // A result equal to the capacity tells the caller that the path was cut. A path of 10 units with
  // room for 11 is copied whole and returns 10; with room for 10, nine units and a terminator are
  // written and 10 comes back, so the caller has to compare the result with the capacity it gave.
  return static_cast<uint32_t>(path.size() < capacity ? length : capacity);
}

const unsigned char* own_image_section(const char (&name)[8], uint64_t* size) {
  (void)fake::log_and_check("own_image_section", u"");  // logged only: the call cannot fail
  // A section name that fills all eight bytes has no terminator, so the length must be bounded by
  // hand.
  auto found = machine().image_sections.find(std::string(name, strnlen(name, 8)));
  if (found == machine().image_sections.end()) return nullptr;
  *size = found->second.size();
  // The pointer leads into the machine's own copy of the section: the caller does not free it, and
  // it holds only while that entry stays unchanged. For an unknown section, the null returned
  // above leaves `*size` unset.
  return reinterpret_cast<const unsigned char*>(found->second.data());
}

int64_t performance_counter() { return machine().performance_counter; }
uint64_t tick_count_milliseconds() { return machine().tick_count_milliseconds; }
int64_t system_time_as_filetime() { return machine().filetime; }

// Like GetTempPathW: writes nothing when the path and its terminator do not fit the room.
uint32_t temp_path(uint32_t room, char16_t* buffer) {
  if (fake::log_and_check("temp_path", u"") || !machine().temp_available) return 0;
  const std::u16string& path = machine().temp_directory;
  // The size needed counts the terminator and the length returned on success does not: `C:\T\`
  // with room for 5 returns 6 and writes nothing, with room for 6 it returns 5.
  if (path.size() + 1 > room) return static_cast<uint32_t>(path.size() + 1);
  std::memcpy(buffer, path.c_str(), (path.size() + 1) * sizeof(char16_t));
  return static_cast<uint32_t>(path.size());
}

bool folder_path(Folder folder, char16_t* buffer_of_260) {
  // Any folder other than the profile is answered as the local application data folder, both in
  // the log and in the path.
  bool profile = folder == Folder::profile;
  if (fake::log_and_check("folder_path", profile ? u"profile" : u"local_app_data")) return false;
  if (!(profile ? machine().profile_available : machine().local_app_data_available)) return false;
  const std::u16string& path =
      profile ? machine().profile_directory : machine().local_app_data_directory;
  // The buffer's size is the caller's promise and is not passed in. 259 units are the most that
  // fit together with the terminator.
  if (path.size() >= 260) return false;
  std::memcpy(buffer_of_260, path.c_str(), (path.size() + 1) * sizeof(char16_t));
  return true;
}

// Logged, never waited: a test counts the waits instead.
void sleep_milliseconds(uint32_t milliseconds) {
  machine().calls.push_back("sleep_milliseconds " + std::to_string(milliseconds));
}

// Like GetFullPathNameW for the cases tests need: an absolute path stays as it is, a relative one
// is joined to the current directory; the result's length, or the size needed when it does not fit.
namespace {
// "." and ".." components of a full "X:\..." path resolved as the system resolves them: "." goes,
// ".." takes the component before it with it and never climbs above the drive's root. A trailing
// backslash stays; one after a final "." or ".." goes with it.
std::u16string without_dot_components(const std::u16string& full) {
  // Only paths with a backslash in third place are worked on. A share such as `\\server\x` or a
  // drive-relative `C:x` has something else there and comes back unchanged.
  if (full.size() < 3 || full[2] != u'\\') return full;
  std::vector<std::u16string> kept;
  bool trailing_backslash = false;
  // The bound includes the size itself, so that the empty part after a closing backslash gets its
  // own pass. In `C:\a\` the pass at 3 reads "a" and the pass at 5 reads the empty end; the next
  // start, 6, ends the loop.
  for (size_t at = 3; at <= full.size();) {
    size_t end = std::min(full.find(u'\\', at), full.size());
    std::u16string part = full.substr(at, end - at);
    // Set afresh on each pass, so the last part decides. `C:\a\` ends in an empty part and keeps
    // its backslash, `C:\a\.` ends in "." and becomes `C:\a`. With nothing kept, the root's own
    // backslash already closes the path and a second one must not be added.
    trailing_backslash = end == full.size() && part.empty() && !kept.empty();
    // In `C:\a\b\..\c` the ".." drops "b", which leaves `C:\a\c`. In `C:\..\x` there is nothing to
    // drop and the result is `C:\x`.
    if (part == u"..") {
      if (!kept.empty()) kept.pop_back();
    } else if (part != u"." && !(end == full.size() && part.empty())) {
      kept.push_back(part);
    }
    at = end + 1;
  }
  std::u16string result = full.substr(0, 3);
  // The root taken above already ends in a backslash, so only the later components get one in
  // front.
  for (size_t i = 0; i < kept.size(); ++i) result += (i == 0 ? u"" : u"\\") + kept[i];
  if (trailing_backslash) result += u'\\';
  return result;
}
}  // namespace

uint32_t full_path_name(const char16_t* path, uint32_t capacity, char16_t* buffer) {
  if (fake::log_and_check("full_path_name", path)) return 0;
  std::u16string input = path;
  if (input.empty()) return 0;
  // With the current directory `C:\work`, `\x` borrows just the drive and becomes `C:\x`, while
  // `..\x` is first joined to `C:\work\..\x` and then resolved to `C:\x`. Dots are resolved after
  // joining because ".." may reach into the current directory.
  std::u16string full = without_dot_components(
      input.size() >= 2 && input[1] == u':' ? input
      : input[0] == u'\\'                   ? machine().current_directory.substr(0, 2) + input
                                            : machine().current_directory + u"\\" + input);
  if (full.size() + 1 > capacity) return static_cast<uint32_t>(full.size() + 1);
  std::memcpy(buffer, full.c_str(), (full.size() + 1) * sizeof(char16_t));
  return static_cast<uint32_t>(full.size());
}

DirectoryOutcome create_directory(const char16_t* path) {
  std::u16string directory = plain_path(path);
  // A failure switch can stand for a folder that is already there: the error it leaves in
  // last_error picks the outcome, so that both outcomes can be forced without preparing the
  // folder.
  if (fake::log_and_check("create_directory", path, directory)) {
    return machine().last_error == fake::error::already_exists ? DirectoryOutcome::already_exists
                                                               : DirectoryOutcome::refused;
  }
  if (refused_as_too_long(path, plain_directory_path_limit, fake::error::filename_too_long)) {
    return DirectoryOutcome::refused;
  }
  // Links among the folders above are followed, while a link in the last place stays itself.
  // open_directory_listing relies on the same rule when it appends a backslash to have the last
  // one followed as well.
  directory = fake::through_folder_links(directory);
  if (fake::exists(directory)) {  // a link, even one to nothing, stands there too
    machine().last_error = fake::error::already_exists;
    return DirectoryOutcome::already_exists;
  }
  std::u16string parent = fake::parent_of(directory);
  // Just one level is created. A missing parent is an error and is not made on the way, so a
  // caller that needs a deep path has to create it from the top down.
  if (parent.empty() || !fake::is_directory(parent)) {
    machine().last_error = fake::error::path_not_found;
    return DirectoryOutcome::refused;
  }
  // Its parent is there: one entry, without walking up the path again.
  fake::File& entry = machine().files[fake::fold(directory)];
  // The map's key is the folded name; the path keeps the unfolded spelling, which listings and
  // logs show.
  entry.path = directory;
  entry.directory = true;
  return DirectoryOutcome::created;
}

bool open_file_for_writing(const char16_t* path, Handle* file) {
  std::u16string name = plain_path(path);
  if (fake::log_and_check("open_file_for_writing", path, name)) return false;
  if (refused_as_too_long(path, plain_file_path_limit, fake::error::path_not_found)) return false;
  name = fake::through_folder_links(name);
  std::u16string parent = fake::parent_of(name);
  if (parent.empty() || !fake::is_directory(parent)) {
    machine().last_error = fake::error::path_not_found;
    return false;
  }
  // Opening for writing means creating: a name that exists, whatever it is, is refused and its
  // contents are left alone.
  if (fake::find(name) != nullptr) {
    machine().last_error = fake::error::file_exists;
    return false;
  }
  // From here on the file exists, still empty, for every other call to find; it does not wait for
  // the first write. The id and the clock step with each use, so files created one after the other
  // get different ids and rising times.
  fake::File& entry = machine().files[fake::fold(name)];
  entry.path = name;
  entry.file_id = machine().next_file_id++;
  entry.last_write_time = machine().file_clock++;
  ++entry.times_opened_for_writing;
  *file = fake::new_handle({fake::fold(name), true});
  return true;
}

bool write_file(Handle file, const void* data, uint32_t size) {
  fake::OpenFile* open = fake::use_handle(file, "write_file");
  if (open == nullptr || !open->writing) return false;
  if (fake::log_and_check("write_file", machine().files[open->key].path, open->key)) return false;
  // The bytes as this process handed them over: another start run meanwhile is another process,
  // which cannot touch this one's buffers.
  const std::string bytes(static_cast<const char*>(data), size);
  // The hook is taken out and cleared before it runs, so it runs once, and a write_file made from
  // inside it does not start it again. The explicit null is needed because a std::function that
  // was moved from may still hold something.
  if (machine().during_next_write) {
    std::function<void()> during = std::move(machine().during_next_write);
    machine().during_next_write = nullptr;
    during();
  }
  // Looked up only after the hook, which may have changed the files. A file with several names
  // keeps its contents under one of them, and contents_key finds that one.
  fake::File& written = machine().files[fake::contents_key(open->key)];
  // There is no write position: each write is added at the end of what is there.
  written.contents += bytes;
  written.last_write_time = machine().file_clock++;
  return true;
}

void close_handle(Handle handle) {
  fake::ChildCallsGuard guard(fake::child_calls_mutex);
  // A child's thread and a job are named; files, the process and the rest are not.
  fake::OpenFile* open = fake::machine().open_handles.count(reinterpret_cast<uintptr_t>(handle))
                             ? fake::use_handle(handle, "close_handle")
                             : nullptr;
  // The key has to be read before drop_handle takes the handle's entry away.
  bool named = open != nullptr && (open->key == u"thread" || open->key == u"job");
  machine().calls.push_back(named ? "close_handle " + fake::utf8(open->key) : "close_handle");
  // Closing a handle that is not open does not stop the run; it is noted as misuse for a test to
  // find. The lookup above asks use_handle only about handles that are open.
  if (!fake::drop_handle(handle)) {
    machine().handle_misuse.push_back("close_handle on a handle that is not open");
  }
}

// A link is opened itself (FILE_FLAG_OPEN_REPARSE_POINT); a folder, a folder link included, not.
bool open_file_for_reading(const char16_t* path, Handle* file) {
  std::u16string name = plain_path(path);
  if (fake::log_and_check("open_file_for_reading", path, name)) return false;
  if (refused_as_too_long(path, plain_file_path_limit, fake::error::path_not_found)) return false;
  name = fake::through_folder_links(name);
  const fake::File* existing = fake::find(name);
  if (existing == nullptr) {
    machine().last_error = fake::error::file_not_found;
    return false;
  }
  // Tested before the folder case, so an entry that is both unreadable and a folder reports the
  // sharing violation.
  if (existing->unreadable) {
    machine().last_error = fake::error::sharing_violation;
    return false;
  }
  if (existing->directory) {
    machine().last_error = fake::error::access_denied;
    return false;
  }
  *file = fake::new_handle({fake::fold(name), false});
  return true;
}

bool is_plain_file(Handle file) {
  fake::OpenFile* open = fake::use_handle(file, "is_plain_file");
  if (open == nullptr || fake::log_and_check("is_plain_file", u"", open->key)) return false;
  // Plain means neither a link nor one of several names for the same contents. A handle that is
  // not open or a forced failure also answers false, so false does not prove that the file is a
  // link.
  return machine().files[open->key].link_to.empty() && fake::name_count(open->key) == 1;
}

bool file_size(Handle file, uint64_t* size) {
  fake::OpenFile* open = fake::use_handle(file, "file_size");
  if (open == nullptr || fake::log_and_check("file_size", u"", open->key)) return false;
  *size = machine().files[fake::contents_key(open->key)].contents.size();
  return true;
}

bool read_file(Handle file, void* buffer, uint32_t size, uint32_t* got) {
  fake::OpenFile* open = fake::use_handle(file, "read_file");
  // A handle is for one direction only: those from open_file_for_writing cannot read, and
  // write_file refuses those from open_file_for_reading.
  if (open == nullptr || open->writing) return false;
  if (fake::log_and_check("read_file", machine().files[open->key].path, open->key)) return false;
  const std::string& contents = machine().files[fake::contents_key(open->key)].contents;
  // The contents may have become shorter than the position since the last read; the test keeps the
  // unsigned subtraction from wrapping to a huge remainder.
  uint64_t left = contents.size() > open->position ? contents.size() - open->position : 0;
  // Compared in 64 bits before narrowing, so a large remainder is not cut by the cast. With 10
  // bytes, a position of 8 and a request for 4, two bytes are left and two are read.
  uint32_t count = left < size ? static_cast<uint32_t>(left) : size;
  std::memcpy(buffer, contents.data() + open->position, count);
  open->position += count;
  *got = count;
  // As with ReadFile, success with zero bytes marks the end of the file. The hook therefore runs
  // when a caller reads on to the end, not when the last bytes are handed out, and it runs again
  // for each further read there.
  if (count == 0 && size > 0 && machine().after_file_read_whole) {
    machine().after_file_read_whole(machine().files[open->key].path);
  }
  return true;
}

uint32_t short_path_name(const char16_t* path, char16_t* buffer, uint32_t capacity) {
  std::u16string name = plain_path(path);
  if (fake::log_and_check("short_path_name", path, name)) return 0;
  if (refused_as_too_long(path, plain_file_path_limit, fake::error::path_not_found)) return 0;
  if (!fake::exists(name)) {
    machine().last_error = fake::error::file_not_found;
    return 0;
  }
  auto found = machine().short_paths.find(fake::fold(name));
  // A name without a short form is answered with itself, so success does not mean that the path
  // became shorter.
  std::u16string result = found == machine().short_paths.end() ? name : found->second;
  // The form of the answer follows the question's.
  if (is_extended(path)) {
    bool share = result.compare(0, 2, u"\\\\") == 0;
    // Dropping one of the share's two backslashes lets the other close the prefix: `\\server\x`
    // becomes `\\?\UNC\server\x`, and `C:\a` becomes `\\?\C:\a`. This undoes plain_path and has to
    // come before the size check, since it lengthens the result.
    result = share ? u"\\\\?\\UNC" + result.substr(1) : u"\\\\?\\" + result;
  }
  if (result.size() + 1 > capacity) return static_cast<uint32_t>(result.size() + 1);
  std::memcpy(buffer, result.c_str(), (result.size() + 1) * sizeof(char16_t));
  return static_cast<uint32_t>(result.size());
}

PathKind path_kind(const char16_t* path) {
  std::u16string name = plain_path(path);
  // Forced failures and paths that are too long answer "missing" as well; last_error is where the
  // reason for a long path is left.
  if (fake::log_and_check("path_kind", path, name)) return PathKind::missing;
  if (refused_as_too_long(path, plain_file_path_limit, fake::error::path_not_found)) {
    return PathKind::missing;
  }
  name = fake::through_folder_links(name);
  // A bare drive counts as a folder without needing an entry among the files, so it is settled
  // before the lookup.
  if (fake::is_drive(name)) return PathKind::directory;
  const fake::File* existing = fake::find(name);
  if (existing == nullptr) return PathKind::missing;
  // A folder link is marked as a directory too, so the link has to be recognised first or it would
  // pass for a real folder.
  if (!existing->link_to.empty()) return PathKind::link;
  return existing->directory ? PathKind::directory : PathKind::file;
}

namespace {

// A name goes away from a file that has others: they keep its contents.
void detach_name(const std::u16string& key) {
  auto& files = machine().files;
  std::u16string heir;
  for (auto& [other, entry] : files) {
    if (other == key || entry.same_as != key) continue;
    // The first other name found inherits the contents and the remaining ones are pointed at it.
    // If b and c share a's contents and a goes, b takes the contents and c now refers to b.
    // Removing or overwriting `key` itself is left to the caller, which must do it after this
    // call. If no entry refers to `key`, nothing changes.
    if (heir.empty()) {
      heir = other;
      entry.same_as.clear();
      entry.contents = files[key].contents;
    } else {
      entry.same_as = heir;
    }
  }
}

// A rename through the handle `open` of the file that it names: the name itself (a link stays a
// link) takes the destination's place, and the handle follows it.
bool move_open_file(fake::OpenFile& open, const char16_t* to) {
  if (refused_as_too_long(to, plain_file_path_limit, fake::error::path_not_found)) return false;
  // A copy, because open.key is overwritten at the end. All the checks come before the first
  // change, so a refused rename leaves the files and the handle as they were.
  std::u16string source = open.key;
  std::u16string destination_path = fake::through_folder_links(plain_path(to));
  std::u16string destination = fake::fold(destination_path);
  auto& files = machine().files;
  // The name may have been deleted or moved since the handle was opened.
  if (files.count(source) == 0) {
    machine().last_error = fake::error::file_not_found;
    return false;
  }
  std::u16string parent = fake::parent_of(destination_path);
  if (parent.empty() || !fake::is_directory(parent)) {
    machine().last_error = fake::error::path_not_found;
    return false;
  }
  // Another handle's writing holds the name; this handle asked for the right to rename its file.
  if (source != destination && fake::open_for_writing(destination)) {
    machine().last_error = fake::error::sharing_violation;
    return false;
  }
  auto existing = files.find(destination);
  if (existing != files.end() && source != destination) {
    if (existing->second.directory || existing->second.read_only) {
      machine().last_error = fake::error::access_denied;
      return false;
    }
    // If the file being replaced has other names, they keep the old contents; only this name
    // passes to the moved file.
    detach_name(destination);
  }
  // Copied out, erased, then stored: in this order a move onto its own name works too, whereas
  // erasing last would delete the entry just stored. The whole entry moves, so the file's id and
  // write time survive the rename.
  fake::File moved = files[source];
  files.erase(source);
  moved.path = destination_path;
  files[destination] = moved;
  open.key = destination;
  return true;
}

}  // namespace

bool replace_file(Handle file, const char16_t* to) {
  fake::OpenFile* open = fake::use_handle(file, "replace_file");
  // Only a handle open for writing may rename its file. After success the same handle names the
  // destination, so later calls through it, such as set_file_write_time, reach the moved file.
  if (open == nullptr || !open->writing) return false;
  if (fake::log_and_check("replace_file", to, plain_path(to))) return false;
  return move_open_file(*open, to);
}

// A file marked unreadable stands for one that another program holds without sharing.
bool is_held_by_another_program(const char16_t* path) {
  std::u16string name = plain_path(path);
  if (fake::log_and_check("is_held_by_another_program", path, name)) return false;
  if (refused_as_too_long(path, plain_file_path_limit, fake::error::path_not_found)) return false;
  const fake::File* existing = fake::find(fake::through_folder_links(name));
  // False covers more than "free": a missing file, a forced failure and a path that is too long
  // give the same answer.
  return existing != nullptr && existing->unreadable;
}

bool delete_file(const char16_t* path) {
  if (fake::log_and_check("delete_file", path, plain_path(path))) return false;
  if (refused_as_too_long(path, plain_file_path_limit, fake::error::path_not_found)) return false;
  // A link in the last place is deleted itself; what it points to stays.
  std::u16string key = fake::fold(fake::through_folder_links(plain_path(path)));
  auto found = machine().files.find(key);
  if (found == machine().files.end()) {
    machine().last_error = fake::error::file_not_found;
    return false;
  }
  // Comes before the test for use, so a read-only file that is also held reports access_denied.
  if (found->second.directory || found->second.read_only) {
    machine().last_error = fake::error::access_denied;
    return false;
  }
  if (found->second.in_use || fake::held_as_folder_file(key) || fake::open_for_writing(key)) {
    machine().last_error = fake::error::sharing_violation;
    return false;
  }
  // Has to run before the erase, because the name that inherits copies its contents from this
  // entry.
  detach_name(key);
  machine().files.erase(key);
  return true;
}

// A folder link goes by itself, whatever it points to; a real folder only when it is empty.
bool remove_directory(const char16_t* path) {
  if (fake::log_and_check("remove_directory", path, plain_path(path))) return false;
  if (refused_as_too_long(path, plain_file_path_limit, fake::error::path_not_found)) return false;
  std::u16string key = fake::fold(fake::through_folder_links(plain_path(path)));
  auto found = machine().files.find(key);
  if (found == machine().files.end()) {
    machine().last_error = fake::error::file_not_found;
    return false;
  }
  if (!found->second.directory) {
    machine().last_error = fake::error::directory_name_invalid;
    return false;
  }
  if (found->second.link_to.empty()) {
    for (const auto& [other, entry] : machine().files) {
      // The backslash belongs to the comparison: with `c:\a` to be removed, `c:\a\x` blocks it and
      // `c:\ab` does not. Entries at any depth below count.
      if (other.size() > key.size() && other.compare(0, key.size() + 1, key + u"\\") == 0) {
        machine().last_error = fake::error::dir_not_empty;
        return false;
      }
    }
  }
  machine().files.erase(key);
  return true;
}

bool open_folder_file(const char16_t* path, Handle* file, bool* created) {
  std::u16string name = plain_path(path);
  if (fake::log_and_check("open_folder_file", path, name)) return false;
  if (refused_as_too_long(path, plain_file_path_limit, fake::error::path_not_found)) return false;
  name = fake::through_folder_links(name);
  std::u16string parent = fake::parent_of(name);
  if (parent.empty() || !fake::is_directory(parent)) {
    machine().last_error = fake::error::path_not_found;
    return false;
  }
  std::u16string key = fake::fold(name);
  const fake::File* existing = fake::find(name);
  // An existing file is opened as it is, but a folder or a read-only file cannot be opened for
  // writing.
  if (existing != nullptr && (existing->directory || existing->read_only)) {
    machine().last_error = fake::error::access_denied;
    return false;
  }
  for (uintptr_t value : machine().open_handles) {
    const fake::OpenFile* open =
        fake::use_handle(reinterpret_cast<Handle>(value), "open_folder_file");
    // Only a handle from open_folder_file_alone on the same file stands in the way, so several
    // handles from this function can be open on one file at once.
    if (open != nullptr && open->key == key && open->alone) {
      machine().last_error = fake::error::sharing_violation;
      return false;
    }
  }
  *created = existing == nullptr;
  if (*created) {
    fake::File& entry = machine().files[key];
    entry.path = name;
  }
  fake::OpenFile open{key, true};
  open.folder_use = true;
  *file = fake::new_handle(open);
  return true;
}

bool open_folder_file_alone(const char16_t* path, Handle* file) {
  std::u16string name = plain_path(path);
  if (fake::log_and_check("open_folder_file_alone", path, name)) return false;
  if (refused_as_too_long(path, plain_file_path_limit, fake::error::path_not_found)) return false;
  name = fake::through_folder_links(name);
  const fake::File* existing = fake::find(name);
  // Unlike open_folder_file, this never creates the file.
  if (existing == nullptr) {
    machine().last_error = fake::error::file_not_found;
    return false;
  }
  if (existing->directory) {
    machine().last_error = fake::error::access_denied;
    return false;
  }
  std::u16string key = fake::fold(name);
  // The other half of the exclusion: open_folder_file refuses while a handle from here is open,
  // and this refuses while the file is in use as a folder file.
  if (existing->in_use || fake::held_as_folder_file(key)) {
    machine().last_error = fake::error::sharing_violation;
    return false;
  }
  fake::OpenFile open{key, false};
  open.alone = true;
  *file = fake::new_handle(open);
  return true;
}

bool set_file_write_time(Handle file, int64_t filetime) {
  fake::OpenFile* open = fake::use_handle(file, "set_file_write_time");
  if (open == nullptr || fake::log_and_check("set_file_write_time", u"", open->key)) return false;
  // Stored unsigned and cast back by file_write_time, so a time set through one comes back
  // unchanged from the other.
  machine().files[open->key].last_write_time = static_cast<uint64_t>(filetime);
  return true;
}

bool file_write_time(Handle file, int64_t* filetime) {
  fake::OpenFile* open = fake::use_handle(file, "file_write_time");
  if (open == nullptr || fake::log_and_check("file_write_time", u"", open->key)) return false;
  *filetime = static_cast<int64_t>(machine().files[open->key].last_write_time);
  return true;
}

namespace {

// The entry's name is only a pointer, so the text is stored beside it. The pointer stays null in
// here and is set when the child is handed out, since the strings are copied while the list is
// being built.
struct ListedChild {
  std::u16string name;
  DirectoryEntry attributes;
};
// What each open listing has still to hand out, taken whole when it was opened.
std::map<uintptr_t, std::vector<ListedChild>> open_listings;

}  // namespace

// A folder link where the folder belongs is opened itself and lists nothing, as the flag to open
// the reparse point does on Windows, unless the link is to be followed.
bool open_directory_listing(const char16_t* path, FolderLink link, DirectoryListing* listing) {
  std::u16string name = plain_path(path);
  if (fake::log_and_check("open_directory_listing", path, name)) return false;
  if (refused_as_too_long(path, plain_file_path_limit, fake::error::path_not_found)) return false;
  // `C:\` is reduced to `C:`, the form that is recognised as a drive and that the parents of its
  // children are compared with below.
  if (name.size() == 3 && fake::is_drive(name.substr(0, 2)) && name[2] == u'\\') {
    name.pop_back();  // the drive's root
  }
  if (link == FolderLink::followed) {
    // The appended backslash turns the last component into a folder above something, so a link
    // there is followed like those before it; then the backslash is taken off again.
    name = fake::through_folder_links(name + u"\\");
    name.pop_back();
  } else {
    name = fake::through_folder_links(name);
  }
  const fake::File* folder = fake::find(name);
  // A drive may have no entry of its own, so a null `folder` is an error only for other paths; the
  // loop below tests for it again.
  if (!fake::is_drive(name) && (folder == nullptr || !folder->directory)) {
    machine().last_error = folder == nullptr ? fake::error::path_not_found
                                             : fake::error::directory_name_invalid;
    return false;
  }
  std::vector<ListedChild> children;
  // As on Windows, each listing starts with these two, even that of an empty folder or an
  // unfollowed link, so callers that descend must skip them.
  for (const char16_t* dots : {u".", u".."}) {
    children.push_back({dots, DirectoryEntry{nullptr, 0, true, false, 0, 0, 0}});
  }
  const std::u16string folded = fake::fold(name);
  for (auto& [key, file] : machine().files) {
    if (folder != nullptr && !folder->link_to.empty()) break;
    // Only direct children match; a file in a subfolder has that subfolder as its parent.
    if (fake::parent_of(key) != folded) continue;
    // Size, time and id come from the entry that holds the contents, so two names of one file show
    // the same values and can be recognised by their equal id.
    const fake::File& contents = machine().files[fake::contents_key(key)];
    size_t last = file.path.find_last_of(u'\\');
    ListedChild child;
    child.name = last == std::u16string::npos ? file.path : file.path.substr(last + 1);
    child.attributes = DirectoryEntry{nullptr,
                                      0,
                                      file.directory,
                                      !file.link_to.empty(),
                                      contents.contents.size(),
                                      contents.last_write_time,
                                      contents.file_id};
    children.push_back(child);
  }
  listing->folder = fake::new_handle({folded, false});
  listing->next = 0;
  listing->batch_filled = true;
  // The list is fixed at this point: files created or deleted while the caller goes through it do
  // not change what it sees. The folder's handle is the key, so it must stay open until
  // close_directory_listing.
  open_listings[reinterpret_cast<uintptr_t>(listing->folder)] = children;
  return true;
}

bool next_directory_entry(DirectoryListing* listing, DirectoryEntry* entry) {
  if (fake::use_handle(listing->folder, "next_directory_entry") == nullptr) return false;
  std::vector<ListedChild>& children = open_listings[reinterpret_cast<uintptr_t>(listing->folder)];
  // The end of the listing and a handle that is not open both answer false, and this function sets
  // no last_error for either.
  if (listing->next >= children.size()) return false;
  const ListedChild& child = children[listing->next++];
  *entry = child.attributes;
  // The pointer leads into the stored listing, so the name is good until close_directory_listing;
  // a caller that needs it longer has to copy it.
  entry->name = child.name.c_str();
  entry->name_units = static_cast<uint32_t>(child.name.size());
  return true;
}

void close_directory_listing(DirectoryListing* listing) {
  open_listings.erase(reinterpret_cast<uintptr_t>(listing->folder));
  close_handle(listing->folder);
}

Handle acquire_named_lock(const char16_t* name) {
  // Null means that the lock could not be had. Otherwise the call returns at once with a handle of
  // its own, whatever other locks are open; waiting for another holder is not played out.
  if (fake::log_and_check("acquire_named_lock", name)) return nullptr;
  return fake::new_handle({u"lock", false});
}

void release_named_lock(Handle lock) {
  fake::use_handle(lock, "release_named_lock");
  // Logged under its own name and dropped directly, so no close_handle entry appears for a lock.
  machine().calls.push_back("release_named_lock");
  fake::drop_handle(lock);
}

const char16_t* process_command_line() {
  machine().calls.push_back("process_command_line");
  // Points into the machine's own text and holds only while that text is not changed.
  return machine().command_line.c_str();
}

StandardHandles standard_handles() { return machine().standard_handles; }

bool create_process(const char16_t* application, char16_t* command_line,
                    const StandardHandles& handles, bool suspended, Handle* process,
                    Handle* thread) {
  fake::ChildCallsGuard guard(fake::child_calls_mutex);
  std::u16string name = plain_path(application);
  if (fake::log_and_check("create_process", application, name)) return false;
  // A program path that is too long reports file_not_found, where the file calls report
  // path_not_found.
  if (refused_as_too_long(application, plain_file_path_limit, fake::error::file_not_found)) {
    return false;
  }
  // Reached only past both refusals, so launches that failed are not recorded here and leave the
  // two output handles unset. Nothing is run: the child consists of this record and the two
  // handles.
  machine().launches.push_back({application, command_line, handles, suspended});
  *process = fake::new_handle({u"child", false});
  *thread = fake::new_handle({u"thread", false});
  return true;
}

void resume_thread(Handle thread) {
  fake::use_handle(thread, "resume_thread");
  machine().calls.push_back("resume_thread");
}

Handle create_kill_on_close_job() {
  if (fake::log_and_check("create_kill_on_close_job", u"")) return nullptr;
  return fake::new_handle({u"job", false});
}

bool assign_to_job(Handle job, Handle process) {
  fake::use_handle(job, "assign_to_job");
  fake::use_handle(process, "assign_to_job");
  // Both handles are looked at even when the call is then made to fail, and the switch's "failed"
  // is turned into this function's "succeeded".
  return !fake::log_and_check("assign_to_job", u"");
}

void lift_kill_on_close(Handle job) {
  fake::use_handle(job, "lift_kill_on_close");
  machine().calls.push_back("lift_kill_on_close");
}

void wait_forever(Handle process) {
  {
    // The guard covers only the log entry and is gone before the hook runs. A hook may wait for
    // another thread that calls terminate_process or close_handle, and holding the guard meanwhile
    // would block both for good.
    fake::ChildCallsGuard guard(fake::child_calls_mutex);
    fake::use_handle(process, "wait_forever");
    machine().calls.push_back("wait_forever");
  }
  if (machine().during_wait_forever) machine().during_wait_forever();
}

bool wait_for(Handle process, uint32_t milliseconds) {
  {
    fake::ChildCallsGuard guard(fake::child_calls_mutex);
    fake::use_handle(process, "wait_for");
    machine().calls.push_back("wait_for " + std::to_string(milliseconds));
  }
  if (machine().during_wait_for) machine().during_wait_for();
  // Read after the hook, so the hook can still decide the answer. The milliseconds are only
  // logged; no time passes.
  return machine().child_ends_within_grace;
}

bool exit_code(Handle process, uint32_t* code) {
  fake::ChildCallsGuard guard(fake::child_calls_mutex);
  fake::use_handle(process, "exit_code");
  // On failure `*code` is left as it was, so the caller must not read it.
  if (fake::log_and_check("exit_code", u"") || machine().exit_code_unavailable) return false;
  *code = machine().child_exit_code;
  return true;
}

void terminate_process(Handle process, uint32_t code) {
  fake::ChildCallsGuard guard(fake::child_calls_mutex);
  fake::use_handle(process, "terminate_process");
  // Only logged: the exit code that exit_code reports stays what the test set.
  machine().calls.push_back("terminate_process " + std::to_string(code));
}

bool add_console_handler(ConsoleHandler handler) {
  if (fake::log_and_check("add_console_handler", u"") || machine().console_handler_refused) {
    return false;
  }
  // There is room for one handler, and a second call replaces the first. It is only stored here,
  // not called.
  machine().console_handler = handler;
  return true;
}

// std::mutex is not recursive: a thread that already holds this lock must not take it again, and
// the thread that locked it must be the one to unlock it. It is separate from the mutex that
// guards the child calls.
void lock_shared_state() { shared_state_mutex.lock(); }
void unlock_shared_state() { shared_state_mutex.unlock(); }

}  // namespace platform
