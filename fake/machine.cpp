// The fake machine's state and what tests do with it: its files, environment, captured streams,
// failure switches, call log, open handles and the process end. The platform functions over it are
// in seam.cpp.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <map>
#include <stdexcept>

#include "common/ascii_case.h"
#include "common/utf.h"
#include "fake/fake.h"
#include "fake/machine_internals.h"

namespace fake {
namespace {

// Made at the first use of machine() and replaced by reset, so references and pointers into the
// old machine (a File from find, for instance) are dead after a reset.
Machine* current = nullptr;

std::map<uintptr_t, OpenFile> open_files;
// A reset does not turn this back, so a handle kept from before it matches no new one and is noted
// as misuse.
uintptr_t next_handle = 0x1000;

#ifdef SKORVA_FAKE_END_TRAP
std::jmp_buf* end_trap = nullptr;
TrappedEnd last_trapped_end;
#endif

}  // namespace

std::recursive_mutex child_calls_mutex;

std::u16string fold(const std::u16string& text) {
  std::u16string folded = text;
  for (auto& unit : folded) unit = ascii_upper(unit);
  return folded;
}

// Repeated calls climb to the drive and then to nothing: "C:\Apps\tool.exe", "C:\Apps", "C:", "".
// The empty result is where add_directory can stop.
std::u16string parent_of(const std::u16string& path) {
  size_t cut = path.rfind(u'\\');
  if (cut == std::u16string::npos || cut == 0) return u"";
  return path.substr(0, cut);
}

bool is_drive(const std::u16string& path) { return path.size() == 2 && path[1] == u':'; }

bool is_directory(const std::u16string& path) {
  if (is_drive(path)) return true;
  auto found = machine().files.find(fold(path));
  return found != machine().files.end() && found->second.directory;
}

std::u16string through_folder_links(const std::u16string& path) {
  // The walk asks for every folder on the way: a deep tree's tests stay quick without links.
  if (!machine().links_made) return path;
  std::u16string walked;
  size_t start = 0;
  // The bound counts links replaced, not folders passed, so a deep path is not cut short; after 64
  // links the path comes back as it was given.
  for (int hops = 0; hops < 64;) {
    size_t cut = path.find(u'\\', start);
    // No separator is left, so this is the last component, which is joined on without being looked
    // up.
    if (cut == std::u16string::npos) return walked + path.substr(start);
    walked += path.substr(start, cut - start);
    auto found = machine().files.find(fold(walked));
    if (found != machine().files.end() && !found->second.link_to.empty()) {
      // The folders of the target may be links as well, so it is walked before the rest is joined
      // to it. With C:\L pointing to D:\T, C:\L\a.txt becomes D:\T\a.txt.
      walked = through_folder_links(found->second.link_to);
      ++hops;
    }
    walked += u'\\';
    start = cut + 1;
  }
  return path;
}

std::u16string contents_key(const std::u16string& key) {
  auto found = machine().files.find(key);
  if (found == machine().files.end() || found->second.same_as.empty()) return key;
  // One step is enough, because add_hard_link stores the owner's key even when it is given another
  // hard link.
  return found->second.same_as;
}

int name_count(const std::u16string& key) {
  std::u16string owner = contents_key(key);
  int count = 0;
  for (const auto& [other, file] : machine().files) {
    // The owner is counted by its key and the other names by same_as, so a file with two added
    // hard links gives 3 whichever name is asked about.
    if (other == owner || file.same_as == owner) ++count;
  }
  return count;
}

bool log_and_check(const std::string& call, const std::u16string& argument_for_log,
                   const std::u16string& path_for_match) {
  ChildCallsGuard guard(child_calls_mutex);
  Machine& m = machine();
  // Taken before the entry is added, so a fail_call_number of 0 hits the first logged call.
  long index = static_cast<long>(m.calls.size());
  m.calls.push_back(argument_for_log.empty() ? call : call + " " + utf8(argument_for_log));
  if (index == m.fail_call_number) {
    m.last_error = m.fail_call_error;
    // Returning here leaves the counts of the failures list unspent.
    return true;
  }
  for (auto& failure : m.failures) {
    if (failure.call != call || failure.remaining == 0) continue;
    if (!failure.path.empty() && fold(failure.path) != fold(path_for_match)) continue;
    // A count of -1 is never lowered and so never runs out. A count of 2 fails two matching calls
    // and is then skipped above, which lets a later entry for the same call take effect.
    if (failure.remaining > 0) --failure.remaining;
    m.last_error = failure.error;
    return true;
  }
  return false;
}

platform::Handle new_handle(OpenFile file) {
  // Values only rise and are not used again, so a closed handle cannot come to mean another file.
  uintptr_t value = next_handle++;
  open_files[value] = file;
  machine().open_handles.insert(value);
  return reinterpret_cast<platform::Handle>(value);
}

OpenFile* use_handle(platform::Handle handle, const char* call) {
  auto value = reinterpret_cast<uintptr_t>(handle);
  if (machine().open_handles.count(value) == 0) {
    machine().handle_misuse.push_back(std::string(call) + " on a handle that is not open");
    return nullptr;
  }
  auto found = open_files.find(value);
  // A handle that is open but has no entry in the table gives nullptr without a misuse note. The
  // pointer is good until the handle is dropped or the machine reset.
  return found == open_files.end() ? nullptr : &found->second;
}

bool held_as_folder_file(const std::u16string& key) {
  for (const auto& [value, open] : open_files) {
    if (open.key == key && (open.folder_use || open.alone)) return true;
  }
  return false;
}

bool open_for_writing(const std::u16string& key) {
  for (uintptr_t value : machine().open_handles) {
    auto found = open_files.find(value);
    if (found != open_files.end() && found->second.writing && found->second.key == key) return true;
  }
  return false;
}

bool named_lock_held() {
  for (uintptr_t value : machine().open_handles) {
    auto found = open_files.find(value);
    // A folded path holds no lower-case a–z, so this key cannot be that of a file.
    if (found != open_files.end() && found->second.key == u"lock") return true;
  }
  return false;
}

bool drop_handle(platform::Handle handle) {
  auto value = reinterpret_cast<uintptr_t>(handle);
  open_files.erase(value);
  // The result comes from the set of open handles, so dropping the same handle twice gives true
  // and then false.
  return machine().open_handles.erase(value) != 0;
}

void end_process(bool aborted, int status) {
  // Runs before the trap and the flush, so the hook sees the machine untouched and what it adds to
  // the captured streams is still written.
  if (machine().at_process_end) machine().at_process_end();
#ifdef SKORVA_FAKE_END_TRAP
  if (end_trap != nullptr) {
    std::jmp_buf* trap = end_trap;
    // Nothing after longjmp runs here, so the trap is disarmed first; a later end must not jump to
    // a frame that may have returned.
    end_trap = nullptr;
    last_trapped_end = {aborted, status};
    std::longjmp(*trap, 1);
  }
#endif
  flush_captured_streams();
  if (aborted) {
    // With the default action restored, a SIGABRT handler installed in the process cannot step in.
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
  }
  // _Exit runs no atexit handlers or static destructors and need not flush stdio, which is why the
  // captured text was sent with plain write calls just before.
  std::_Exit(status);
}

#ifdef SKORVA_FAKE_END_TRAP
void arm_end_trap(std::jmp_buf* trap) { end_trap = trap; }
const TrappedEnd& trapped_end() { return last_trapped_end; }
#endif

Machine& machine() {
  if (current == nullptr) reset();
  return *current;
}

void reset() {
  delete current;
  // Must be set before the add_directory calls below: they go through machine(), which calls reset
  // while this is null.
  current = new Machine();
  current->system_messages = {
      {2, "The system cannot find the file specified.\r\n"},
      {3, "The system cannot find the path specified.\r\n"},
      {5, "Access is denied.\r\n"},
      {32, "The process cannot access the file because it is being used by another process.\r\n"},
      {112, "There is not enough space on the disk.\r\n"},
      {193, "%1 is not a valid Win32 application.\r\n"},
  };
  // The table lives outside Machine, so deleting the old machine did not empty it.
  open_files.clear();
  add_directory(current->local_app_data_directory);
  add_directory(current->current_directory);
  add_directory(u"C:\\Apps");
  current->calls.clear();
}

void add_directory(const std::u16string& path) {
  if (path.empty() || is_drive(path)) return;
  add_directory(parent_of(path));
  // An entry that exists is reused, so a folder added again as the parent of a new file keeps its
  // flags.
  File& entry = machine().files[fold(path)];
  entry.path = path;
  entry.directory = true;
}

void add_file(const std::u16string& path, const std::string& contents) {
  add_directory(parent_of(path));
  File& entry = machine().files[fold(path)];
  entry.path = path;
  entry.directory = false;
  entry.contents = contents;
  // Writing over a file keeps its identity while its write time moves on, so a listing can tell a
  // rewritten file from a new one.
  if (entry.file_id == 0) entry.file_id = machine().next_file_id++;
  entry.last_write_time = machine().file_clock++;
}

void touch(const std::u16string& path) {
  machine().files[fold(path)].last_write_time = machine().file_clock++;
}

void add_link(const std::u16string& path, const std::u16string& points_to, bool to_directory) {
  add_directory(parent_of(path));
  File& entry = machine().files[fold(path)];
  // The whole entry is replaced, so no contents, flags or identity of an earlier file under this
  // name remain.
  entry = File{};
  entry.path = path;
  entry.directory = to_directory;
  entry.link_to = points_to;
  machine().links_made = true;
}

void add_hard_link(const std::u16string& path, const std::u16string& existing) {
  add_directory(parent_of(path));
  std::u16string owner = contents_key(fold(existing));
  File& entry = machine().files[fold(path)];
  entry = File{};
  entry.path = path;
  entry.same_as = owner;
}

const std::string* contents_through(const std::u16string& path) {
  std::u16string key = fold(through_folder_links(path));
  // The bound ends a circle of links, such as two that point to each other, with nullptr.
  for (int hops = 0; hops < 64; ++hops) {
    auto found = machine().files.find(key);
    if (found == machine().files.end() || found->second.directory) return nullptr;
    // A hard link's own contents stay empty; the bytes are those of the owner's entry.
    if (found->second.link_to.empty()) return &machine().files[contents_key(key)].contents;
    key = fold(through_folder_links(found->second.link_to));
  }
  return nullptr;
}

const File* find(const std::u16string& path) {
  auto found = machine().files.find(fold(path));
  return found == machine().files.end() ? nullptr : &found->second;
}

bool exists(const std::u16string& path) { return is_drive(path) || find(path) != nullptr; }

// Only this one entry goes: files below a removed folder keep theirs.
void remove(const std::u16string& path) { machine().files.erase(fold(path)); }

void fail(const std::string& call, uint32_t error, const std::u16string& path, int times) {
  // log_and_check tries the switches in the order they were added, so of two that match, the
  // earlier one is spent first.
  machine().failures.push_back(Failure{call, path, error, times});
}

void set_env(const std::u16string& name, const std::u16string* value) {
  // Null deletes the variable, while a pointer to an empty string leaves it set and empty.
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

std::vector<std::string> calls_starting_with(const std::string& prefix) {
  std::vector<std::string> selected;
  for (const auto& call : machine().calls) {
    if (call.compare(0, prefix.size(), prefix) == 0) selected.push_back(call);
  }
  return selected;
}

// Whatever the launcher hands a platform call goes into the log, lone surrogates included.
std::string utf8(const std::u16string& text) {
  std::string out;
  utf::to_utf8(text, &out, utf::LoneSurrogates::kept);
  return out;
}

std::u16string utf16(const std::string& text) {
  std::u16string out;
  if (!utf::to_utf16(text, &out, utf::LoneSurrogates::kept)) {
    throw std::invalid_argument("not valid UTF-8: " + text);
  }
  return out;
}

void flush_captured_streams() {
  const std::string& out = machine().stdout_text;
  // A copy, so the call lines added below do not end up in the machine's own captured text.
  std::string err = machine().stderr_text;
  if (machine().calls_to_stderr_at_end) {
    for (const auto& call : machine().calls) err += "call: " + call + "\n";
  }
  if (!out.empty() && ::write(1, out.data(), out.size()) < 0) return;
  if (!err.empty() && ::write(2, err.data(), err.size()) < 0) return;
}

}  // namespace fake
