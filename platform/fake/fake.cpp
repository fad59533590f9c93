// Host test double of the platform seam. Only tests link it.
#include "platform/fake/fake.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/child_process.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/image.h"
#include "platform/output.h"
#include "platform/system.h"
#include "platform/text.h"

namespace fake {
namespace {

// A Machine held in memory stands in for Windows behind the platform calls, so that tests can run
// the launcher's code on the host and inspect what it did. A test sets up files, environment and
// failure switches through the fake functions; the platform functions then read and change the
// same Machine, and the test reads its call log, texts and handle records. Calls that a switch can
// fail go through log_and_check before they change anything. A handle is a number:
// Machine::open_handles says whether it is open, open_files what it stands for. The Machine is
// made on first use and replaced by reset(), which ends every reference into the old one.
Machine* current = nullptr;

// Makes the key of the file and environment maps, so that names match whatever their ASCII case:
// "C:\Apps" and "c:\APPS" both give "C:\APPS". Other letters keep their case. The spelling to show
// is kept apart, in File::path.
std::u16string fold(const std::u16string& text) {
  std::u16string folded = text;
  for (auto& unit : folded) {
    if (unit >= u'a' && unit <= u'z') unit = static_cast<char16_t>(unit - u'a' + u'A');
  }
  return folded;
}

// "C:\Apps\a" gives "C:\Apps", which gives "C:", which gives an empty string, as does a path whose
// only backslash is its first unit. Callers take the empty result as "no parent".
std::u16string parent_of(const std::u16string& path) {
  size_t cut = path.rfind(u'\\');
  if (cut == std::u16string::npos || cut == 0) return u"";
  return path.substr(0, cut);
}

bool is_drive(const std::u16string& path) { return path.size() == 2 && path[1] == u':'; }

// A drive (C:) holds no entry of its own but is always a directory.
bool is_directory(const std::u16string& path) {
  if (is_drive(path)) return true;
  auto found = machine().files.find(fold(path));
  return found != machine().files.end() && found->second.directory;
}


// A console handler's thread may run child-process calls while the main thread goes on: the call
// log and the handle table are touched under this lock by the calls that either thread can make.
std::recursive_mutex child_calls_mutex;
using ChildCallsGuard = std::lock_guard<std::recursive_mutex>;

// Logs the call and tells whether a failure switch hits it; the switch's error becomes last_error.
bool log_and_check(const std::string& call, const std::u16string& argument_for_log,
                   const std::u16string& path_for_match = u"") {
  // Recursive because callers such as create_process already hold the lock when they come here.
  ChildCallsGuard guard(child_calls_mutex);
  Machine& m = machine();
  // Taken before the call is logged, so numbers count from 0. Calls that are pushed to the log
  // directly, such as close_handle, use up a number too, but cannot be failed by it.
  long index = static_cast<long>(m.calls.size());
  m.calls.push_back(argument_for_log.empty() ? call : call + " " + utf8(argument_for_log));
  // A hit by number returns before the list is looked at, so it uses up none of the switches
  // there.
  if (index == m.fail_call_number) {
    m.last_error = m.fail_call_error;
    return true;
  }
  for (auto& failure : m.failures) {
    if (failure.call != call || failure.remaining == 0) continue;
    // A switch without a path hits the call for any path. One with a path never hits a call that
    // passes no path to match, such as acquire_named_lock.
    if (!failure.path.empty() && fold(failure.path) != fold(path_for_match)) continue;
    // A count of 2 fails two matching calls and lets the third pass; a negative count never runs
    // out. The first switch that matches wins, so a later one for the same call takes effect only
    // when the earlier one is spent.
    if (failure.remaining > 0) --failure.remaining;
    m.last_error = failure.error;
    return true;
  }
  return false;
}

// What a handle stands for. The key is looked up in Machine::files at each call, so a reader sees
// what was written after it opened the file. Locks and children are kept here too, under the keys
// "lock" and "child", only to have a handle number.
struct OpenFile {
  std::u16string key;
  bool writing;
  uint64_t position = 0;  // where the next read starts
};
std::map<uintptr_t, OpenFile> open_files;
// Not set back by reset(): a number is never given out twice, so a handle kept after its close, or
// from an earlier Machine, is reported as misuse instead of reaching a newer file. It starts above
// zero, as a null handle means none.
uintptr_t next_handle = 0x1000;

platform::Handle new_handle(OpenFile file) {
  uintptr_t value = next_handle++;
  open_files[value] = file;
  machine().open_handles.insert(value);
  return reinterpret_cast<platform::Handle>(value);
}

// Misuse is recorded for the test to check, not fatal. Null comes back for a handle that is not
// open, and also for one that is listed as open but has no entry in open_files.
OpenFile* use_handle(platform::Handle handle, const char* call) {
  auto value = reinterpret_cast<uintptr_t>(handle);
  if (machine().open_handles.count(value) == 0) {
    machine().handle_misuse.push_back(std::string(call) + " on a handle that is not open");
    return nullptr;
  }
  auto found = open_files.find(value);
  return found == open_files.end() ? nullptr : &found->second;
}

// The lock that the code under test takes itself, apart from the one that guards the fake's
// tables. It is not recursive: a thread must not take it again while holding it.
std::mutex shared_state_mutex;

#ifdef SKORVA_FAKE_END_TRAP
// While this is set, the end of the process becomes a jump back into the test, which reads how it
// ended from last_trapped_end.
std::jmp_buf* end_trap = nullptr;
TrappedEnd last_trapped_end;
#endif

[[noreturn]] void end_process(bool aborted, int status) {
  // Runs first, while the Machine still holds everything the run left, and before a trap can jump
  // away.
  if (machine().at_process_end) machine().at_process_end();
#ifdef SKORVA_FAKE_END_TRAP
  if (end_trap != nullptr) {
    std::jmp_buf* trap = end_trap;
    // Disarmed before the jump: one arming catches one end, and the next end without a new arming
    // really ends the process.
    end_trap = nullptr;
    last_trapped_end = {aborted, status};
    std::longjmp(*trap, 1);
  }
#endif
  // Reached only without a trap; after a trapped end the texts stay in the Machine for the test to
  // read.
  flush_captured_streams();
  if (aborted) {
    // A handler that a test framework may have installed is taken off, so that the process dies by
    // the signal itself.
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
  }
  // Ends at once, without exit handlers or destructors of static objects.
  std::_Exit(status);
}

}  // namespace

#ifdef SKORVA_FAKE_END_TRAP
// The function that called setjmp on `trap` must still be running when the process end comes, as
// longjmp returns into it.
void arm_end_trap(std::jmp_buf* trap) { end_trap = trap; }
const TrappedEnd& trapped_end() { return last_trapped_end; }
#endif

Machine& machine() {
  if (current == nullptr) reset();
  return *current;
}

void reset() {
  delete current;
  // Set before add_directory is called: that goes through machine(), which must find the new
  // Machine here.
  current = new Machine();
  current->system_messages = {
      {2, "The system cannot find the file specified.\r\n"},
      {3, "The system cannot find the path specified.\r\n"},
      {5, "Access is denied.\r\n"},
      {32, "The process cannot access the file because it is being used by another process.\r\n"},
      {112, "There is not enough space on the disk.\r\n"},
      {193, "%1 is not a valid Win32 application.\r\n"},
  };
  // These entries belong to handles of the old Machine.
  open_files.clear();
  add_directory(current->local_app_data_directory);
  add_directory(current->current_directory);
  add_directory(u"C:\\Apps");
  // The log starts empty, so that call number 0 is the first call made after the reset.
  current->calls.clear();
}

// Parents are made first: "C:\A\B" adds "C:\A", then itself, and the recursion stops at the drive.
// Neither the call log nor the failure switches are involved, so a test can use it freely for its
// setup.
void add_directory(const std::u16string& path) {
  if (path.empty() || is_drive(path)) return;
  add_directory(parent_of(path));
  File& entry = machine().files[fold(path)];
  entry.path = path;
  entry.directory = true;
}

// Makes the folders above the file as well. An existing entry gets the new contents and spelling,
// but keeps its other settings, such as read_only.
void add_file(const std::u16string& path, const std::string& contents) {
  add_directory(parent_of(path));
  File& entry = machine().files[fold(path)];
  entry.path = path;
  entry.directory = false;
  entry.contents = contents;
}

const File* find(const std::u16string& path) {
  auto found = machine().files.find(fold(path));
  return found == machine().files.end() ? nullptr : &found->second;
}

bool exists(const std::u16string& path) { return is_drive(path) || find(path) != nullptr; }

// Takes out this one entry; what lies below a removed directory stays in the map.
void remove(const std::u16string& path) { machine().files.erase(fold(path)); }

// Switches are tried in the order they were added. An empty `path` stands for any path, a negative
// `times` for every matching call.
void fail(const std::string& call, uint32_t error, const std::u16string& path, int times) {
  machine().failures.push_back(Failure{call, path, error, times});
}

void set_env(const std::u16string& name, const std::u16string* value) {
  if (value == nullptr) {
    machine().environment.erase(fold(name));
  } else {
    machine().environment[fold(name)] = *value;
  }
}

const std::u16string* get_env(const std::u16string& name) {
  auto found = machine().environment.find(fold(name));
  return found == machine().environment.end() ? nullptr : &found->second;
}

// Matches by plain prefix, so "wait_for" also selects the "wait_forever" calls; "wait_for " with
// the space does not.
std::vector<std::string> calls_starting_with(const std::string& prefix) {
  std::vector<std::string> selected;
  for (const auto& call : machine().calls) {
    if (call.compare(0, prefix.size(), prefix) == 0) selected.push_back(call);
  }
  return selected;
}

std::string utf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t code = text[i];
    // A surrogate pair becomes one code point: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
    // A surrogate without its partner is not replaced but goes through the three-byte branch as it
    // is: D800 becomes ED A0 80.
    if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      // The increment inside the expression takes the second unit of the pair; the loop's own then
      // moves past it.
      code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

// Expects valid UTF-8 and checks nothing: a sequence cut off by the end of the text gives the bits
// gathered so far.
std::u16string utf16(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    auto byte = static_cast<unsigned char>(text[i]);
    uint32_t code;
    int extra;
    if (byte < 0x80) {
      code = byte, extra = 0;
    } else if (byte >= 0xF0) {
      code = byte & 0x07, extra = 3;
    } else if (byte >= 0xE0) {
      code = byte & 0x0F, extra = 2;
    } else {
      code = byte & 0x1F, extra = 1;
    }
    ++i;
    for (int k = 0; k < extra && i < text.size(); ++k, ++i) {
      code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    }
    if (code >= 0x10000) {
      // The reverse of the pairing in utf8(): 0x1F600 leaves 0xF600, whose upper bits 0x3D and
      // lower ten bits 0x200 give D83D DE00.
      code -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (code >> 10));
      out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<char16_t>(code);
    }
  }
  return out;
}

void flush_captured_streams() {
  const std::string& out = machine().stdout_text;
  // A copy, as the call lines are added for the output only and must not end up in stderr_text.
  std::string err = machine().stderr_text;
  if (machine().calls_to_stderr_at_end) {
    for (const auto& call : machine().calls) err += "call: " + call + "\n";
  }
  if (!out.empty() && ::write(1, out.data(), out.size()) < 0) return;
  if (!err.empty() && ::write(2, err.data(), err.size()) < 0) return;
}

}  // namespace fake

// ---- The seam, over the fake machine -------------------------------------------------------------
namespace platform {

using fake::machine;

// Logged directly, as is abort_process: no failure switch can keep the process from ending.
void exit_process(int status) {
  machine().calls.push_back("exit_process " + std::to_string(status));
  fake::end_process(false, status);
}

void abort_process() {
  machine().calls.push_back("abort_process");
  // The status counts only for a trap, which then reports an abort with status 0.
  fake::end_process(true, 0);
}

void stdout_put_line(const char* text) {
  machine().stdout_text += text;
  machine().stdout_text += '\n';
}
void stderr_write(const char* text) { machine().stderr_text += text; }
void stderr_write_wide(const char16_t* text) { machine().stderr_text += fake::utf8(text); }

bool is_windowed_program() { return machine().windowed; }

bool has_standard_handle(Stream stream) {
  Handle handle = stream == Stream::output ? machine().standard_handles.output
                                           : machine().standard_handles.error;
  // Windows gives null when the program has no such handle and -1 when the query fails; both count
  // as none.
  return handle != nullptr && handle != reinterpret_cast<Handle>(-1);
}

void show_message_box(const char16_t* text) {
  machine().calls.push_back("show_message_box");
  machine().message_boxes.push_back(text);
}

uint32_t format_system_message(uint32_t code, char** text) {
  auto found = machine().system_messages.find(code);
  // An unknown code gives length 0 and leaves *text untouched, so the caller must look at the
  // length first.
  if (found == machine().system_messages.end()) return 0;
  *text = strdup(found->second.c_str());  // the system's buffer is never released either
  return static_cast<uint32_t>(found->second.size());
}

uint32_t last_error() { return machine().last_error; }

size_t narrow_byte_to_wide(char byte, char16_t out[2]) {
  // Without the cast, a byte from 0x80 up could be widened with its sign: 0xE9 must become 0x00E9,
  // not 0xFFE9.
  auto value = static_cast<unsigned char>(byte);
  if (machine().unconvertible_bytes.count(value) != 0) return static_cast<size_t>(-1);
  out[0] = value;
  out[1] = 0;
  // The results follow mbtowc: 0 for the terminator, 1 for a converted byte, and -1 above for a
  // byte that the test made unconvertible.
  return value == 0 ? 0 : 1;
}

bool is_wide_digit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

// A variable set to an empty value gives 0 as well, but leaves last_error as it was; only a
// missing one sets envvar_not_found. The log shows the name, not the value.
uint32_t get_environment_variable(const char16_t* name, char16_t* buffer, uint32_t capacity) {
  if (fake::log_and_check("get_environment_variable", name)) return 0;
  const std::u16string* value = fake::get_env(name);
  if (value == nullptr) {
    machine().last_error = fake::error::envvar_not_found;
    return 0;
  }
  // The size needed counts the terminator, the length returned on success does not: for a value of
  // 5 units, a capacity of 5 gives 6 and writes nothing, while 6 gives 5.
  if (value->size() + 1 > capacity) return static_cast<uint32_t>(value->size() + 1);
  std::memcpy(buffer, value->c_str(), (value->size() + 1) * sizeof(char16_t));
  return static_cast<uint32_t>(value->size());
}

bool set_environment_variable(const char16_t* name, const char16_t* value) {
  if (fake::log_and_check("set_environment_variable", name)) return false;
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
  if (capacity == 0) return 0;
  const std::u16string& path = machine().module_path;
  size_t length = path.size() < capacity ? path.size() : capacity - 1;
  std::memcpy(buffer, path.data(), length * sizeof(char16_t));
  buffer[length] = 0;
  // A result equal to the capacity is the sign of a cut path: 10 units with room for 10 store 9
  // and return 10; with room for 11, all 10 are stored and 10, below the capacity, comes back.
  return static_cast<uint32_t>(path.size() < capacity ? length : capacity);
}

const unsigned char* own_image_section(const char (&name)[8], uint64_t* size) {
  (void)fake::log_and_check("own_image_section", u"");  // logged only: the call cannot fail
  // A section name of the full eight characters has no terminator, so its length is bounded here.
  auto found = machine().image_sections.find(std::string(name, strnlen(name, 8)));
  if (found == machine().image_sections.end()) return nullptr;
  *size = found->second.size();
  return reinterpret_cast<const unsigned char*>(found->second.data());
}

// Both clocks stand still until the test moves them.
int64_t performance_counter() { return machine().performance_counter; }
int64_t system_time_as_filetime() { return machine().filetime; }

// Like GetTempPathW: writes nothing when the path and its terminator do not fit the room.
uint32_t temp_path(uint32_t room, char16_t* buffer) {
  if (fake::log_and_check("temp_path", u"") || !machine().temp_available) return 0;
  const std::u16string& path = machine().temp_directory;
  if (path.size() + 1 > room) return static_cast<uint32_t>(path.size() + 1);
  std::memcpy(buffer, path.c_str(), (path.size() + 1) * sizeof(char16_t));
  return static_cast<uint32_t>(path.size());
}

bool folder_path(Folder folder, char16_t* buffer_of_260) {
  bool profile = folder == Folder::profile;
  if (fake::log_and_check("folder_path", profile ? u"profile" : u"local_app_data")) return false;
  if (!(profile ? machine().profile_available : machine().local_app_data_available)) return false;
  const std::u16string& path =
      profile ? machine().profile_directory : machine().local_app_data_directory;
  // The terminator needs one of the 260 units, so the longest path that fits has 259.
  if (path.size() >= 260) return false;
  std::memcpy(buffer_of_260, path.c_str(), (path.size() + 1) * sizeof(char16_t));
  return true;
}

// Like GetFullPathNameW for the cases tests need: an absolute path stays as it is, a relative one
// is joined to the current directory; the result's length, or the size needed when it does not fit.
uint32_t full_path_name(const char16_t* path, uint32_t capacity, char16_t* buffer) {
  if (fake::log_and_check("full_path_name", path)) return 0;
  std::u16string input = path;
  if (input.empty()) return 0;
  // With the current directory "C:\Apps", "\x" takes only its drive and gives "C:\x", while "x"
  // gives "C:\Apps\x". Anything with a colon as its second unit is taken as absolute, and "." and
  // ".." are not resolved.
  std::u16string full = input.size() >= 2 && input[1] == u':' ? input
                        : input[0] == u'\\' ? machine().current_directory.substr(0, 2) + input
                                            : machine().current_directory + u"\\" + input;
  if (full.size() + 1 > capacity) return static_cast<uint32_t>(full.size() + 1);
  std::memcpy(buffer, full.c_str(), (full.size() + 1) * sizeof(char16_t));
  return static_cast<uint32_t>(full.size());
}

DirectoryOutcome create_directory(const char16_t* path) {
  if (fake::log_and_check("create_directory", path, path)) {
    // A switch with the error already_exists gives that outcome although nothing stands there, as
    // when another process makes the directory first.
    return machine().last_error == fake::error::already_exists ? DirectoryOutcome::already_exists
                                                               : DirectoryOutcome::refused;
  }
  std::u16string directory = path;
  // A plain file under that name counts as existing too; the outcome does not tell which of the
  // two it is.
  if (fake::exists(directory)) {
    machine().last_error = fake::error::already_exists;
    return DirectoryOutcome::already_exists;
  }
  std::u16string parent = fake::parent_of(directory);
  // Only the last folder of a path can be made, as on Windows, so the caller has to go from the
  // top down.
  if (parent.empty() || !fake::is_directory(parent)) {
    machine().last_error = fake::error::path_not_found;
    return DirectoryOutcome::refused;
  }
  fake::add_directory(directory);
  return DirectoryOutcome::created;
}

bool open_file_for_writing(const char16_t* path, Handle* file) {
  if (fake::log_and_check("open_file_for_writing", path, path)) return false;
  std::u16string name = path;
  std::u16string parent = fake::parent_of(name);
  // Looked up before files[] is used below, which makes the entry when there is none.
  const fake::File* existing = fake::find(name);
  if (parent.empty() || !fake::is_directory(parent)) {
    machine().last_error = fake::error::path_not_found;
    return false;
  }
  if (existing != nullptr && (existing->directory || existing->read_only)) {
    machine().last_error = fake::error::access_denied;
    return false;
  }
  fake::File& entry = machine().files[fake::fold(name)];
  if (existing == nullptr) entry.path = name;
  entry.contents.clear();
  // Lets a test see that an intact file was left alone, even when a rewrite would have given it
  // the same contents.
  ++entry.times_opened_for_writing;
  *file = fake::new_handle({fake::fold(name), true});
  return true;
}

bool write_file(Handle file, const void* data, uint32_t size) {
  fake::OpenFile* open = fake::use_handle(file, "write_file");
  // Refused before the call is logged, so a write on a wrong handle leaves no line in the log and
  // last_error as it was.
  if (open == nullptr || !open->writing) return false;
  if (fake::log_and_check("write_file", machine().files[open->key].path, open->key)) return false;
  machine().files[open->key].contents.append(static_cast<const char*>(data), size);
  return true;
}

// Serves files, locks and children alike. A second close of the same handle is recorded as misuse.
void close_handle(Handle handle) {
  fake::ChildCallsGuard guard(fake::child_calls_mutex);
  auto value = reinterpret_cast<uintptr_t>(handle);
  machine().calls.push_back("close_handle");
  if (machine().open_handles.erase(value) == 0) {
    machine().handle_misuse.push_back("close_handle on a handle that is not open");
  }
  fake::open_files.erase(value);
}

bool open_file_for_reading(const char16_t* path, Handle* file) {
  if (fake::log_and_check("open_file_for_reading", path, path)) return false;
  const fake::File* existing = fake::find(path);
  if (existing == nullptr) {
    machine().last_error = fake::error::file_not_found;
    return false;
  }
  if (existing->unreadable) {
    // As when another program holds the file and shares no reading.
    machine().last_error = fake::error::sharing_violation;
    return false;
  }
  if (existing->directory) {
    machine().last_error = fake::error::access_denied;
    return false;
  }
  *file = fake::new_handle({fake::fold(path), false});
  return true;
}

bool file_size(Handle file, uint64_t* size) {
  fake::OpenFile* open = fake::use_handle(file, "file_size");
  if (open == nullptr || fake::log_and_check("file_size", u"", open->key)) return false;
  *size = machine().files[open->key].contents.size();
  return true;
}

bool read_file(Handle file, void* buffer, uint32_t size, uint32_t* got) {
  fake::OpenFile* open = fake::use_handle(file, "read_file");
  if (open == nullptr || open->writing) return false;
  if (fake::log_and_check("read_file", machine().files[open->key].path, open->key)) return false;
  const std::string& contents = machine().files[open->key].contents;
  // Zero when another open has emptied the file below this position meanwhile; the plain
  // subtraction would wrap around.
  uint64_t left = contents.size() > open->position ? contents.size() - open->position : 0;
  uint32_t count = left < size ? static_cast<uint32_t>(left) : size;
  std::memcpy(buffer, contents.data() + open->position, count);
  // A file of 5 bytes read 4 at a time gives 4, 1 and then 0 with success; that 0 is how
  // existing_file_checksum_in_reads learns of the end.
  open->position += count;
  *got = count;
  return true;
}

// Never waits and keeps nobody out: a second lock of the same name is granted too. Null, when a
// switch hits, makes unpack_payload go on without a lock.
Handle acquire_named_lock(const char16_t* name) {
  if (fake::log_and_check("acquire_named_lock", name)) return nullptr;
  return fake::new_handle({u"lock", false});
}

void release_named_lock(Handle lock) {
  fake::use_handle(lock, "release_named_lock");
  machine().calls.push_back("release_named_lock");
  machine().open_handles.erase(reinterpret_cast<uintptr_t>(lock));
}

const char16_t* process_command_line() {
  machine().calls.push_back("process_command_line");
  // Points into the Machine, so it holds only until the command line is changed or the Machine is
  // reset.
  return machine().command_line.c_str();
}

StandardHandles standard_handles() { return machine().standard_handles; }

bool create_process(const char16_t* application, char16_t* command_line,
                    const StandardHandles& handles, Handle* process) {
  fake::ChildCallsGuard guard(fake::child_calls_mutex);
  if (fake::log_and_check("create_process", application)) return false;
  machine().launches.push_back({application, command_line, handles});
  *process = fake::new_handle({u"child", false});
  return true;
}

void wait_forever(Handle process) {
  {
    fake::ChildCallsGuard guard(fake::child_calls_mutex);
    fake::use_handle(process, "wait_forever");
    machine().calls.push_back("wait_forever");
  }
  // Called after the guard is gone, so that the hook can run a console handler on another thread
  // and wait for it; with the lock held, that thread's child calls would block for good.
  if (machine().during_wait_forever) machine().during_wait_forever();
}

bool wait_for(Handle process, uint32_t milliseconds) {
  {
    fake::ChildCallsGuard guard(fake::child_calls_mutex);
    fake::use_handle(process, "wait_for");
    machine().calls.push_back("wait_for " + std::to_string(milliseconds));
  }
  if (machine().during_wait_for) machine().during_wait_for();
  // Read after the hook, which can therefore still decide the answer. No time passes, whatever
  // `milliseconds` says.
  return machine().child_ends_within_grace;
}

bool exit_code(Handle process, uint32_t* code) {
  fake::ChildCallsGuard guard(fake::child_calls_mutex);
  fake::use_handle(process, "exit_code");
  if (fake::log_and_check("exit_code", u"") || machine().exit_code_unavailable) return false;
  *code = machine().child_exit_code;
  return true;
}

void terminate_process(Handle process, uint32_t code) {
  fake::ChildCallsGuard guard(fake::child_calls_mutex);
  fake::use_handle(process, "terminate_process");
  // Only logged: what exit_code reports stays what the test set, not `code`.
  machine().calls.push_back("terminate_process " + std::to_string(code));
}

bool add_console_handler(ConsoleHandler handler) {
  if (fake::log_and_check("add_console_handler", u"") || machine().console_handler_refused) {
    return false;
  }
  // Kept for the test to call as the system would; a second handler takes the place of the first.
  machine().console_handler = handler;
  return true;
}

void lock_shared_state() { fake::shared_state_mutex.lock(); }
void unlock_shared_state() { fake::shared_state_mutex.unlock(); }

}  // namespace platform
