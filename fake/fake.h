// The fake machine behind the platform seam for host tests: an in-memory file system and
// environment, fixed paths and folders, a settable clock, captured standard streams, recorded child
// launches, switches that make a call fail with a chosen error code, and a log of calls. Its state
// lives in machine.cpp; the platform functions over it in seam.cpp.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/types.h"

namespace fake {

namespace error {
inline constexpr uint32_t file_not_found = 2;
inline constexpr uint32_t path_not_found = 3;
inline constexpr uint32_t access_denied = 5;
inline constexpr uint32_t not_enough_memory = 8;
inline constexpr uint32_t sharing_violation = 32;
inline constexpr uint32_t lock_violation = 33;
inline constexpr uint32_t file_exists = 80;
inline constexpr uint32_t disk_full = 112;
inline constexpr uint32_t dir_not_empty = 145;
inline constexpr uint32_t bad_exe_format = 193;
inline constexpr uint32_t already_exists = 183;
inline constexpr uint32_t envvar_not_found = 203;
inline constexpr uint32_t filename_too_long = 206;  // ERROR_FILENAME_EXCED_RANGE
inline constexpr uint32_t directory_name_invalid = 267;
}  // namespace error

struct File {
  std::u16string path;  // as first created
  bool directory = false;
  bool read_only = false;      // opening for writing is denied
  bool unreadable = false;     // opening for reading fails with a sharing violation
  std::string contents;
  int times_opened_for_writing = 0;
  // A symbolic link or junction (to a folder when `directory`): the path it points to. A path
  // through it reaches what it points to; the name itself is a reparse point.
  std::u16string link_to;
  // A hard link: the folded key of the name whose contents this name shares.
  std::u16string same_as;
  // Another program has it open without sharing deletion (a running program, a launcher using
  // its folder): deleting it and opening it alone fail with a sharing violation.
  bool in_use = false;
  // What a folder's listing tells of the file: a new file gets a new identity, and each write a
  // later time (from the machine's file clock), or the FILETIME that set_file_write_time gives. A
  // test that edits `contents` directly edits the file as a program would that put its time back.
  uint64_t last_write_time = 0;
  uint64_t file_id = 0;
};

struct Failure {
  std::string call;       // a seam function name, e.g. "write_file"
  std::u16string path;    // empty: any path
  uint32_t error;
  int remaining = -1;     // -1: every time
};

struct ChildLaunch {
  std::u16string application;
  std::u16string command_line;
  platform::StandardHandles handles;
  bool suspended;
};

// Paths are refused as a stock Windows refuses them, where long paths are not enabled by policy: a
// plain (not "\\?\") path of 260 units or more by the file calls (ERROR_PATH_NOT_FOUND) and the
// process start (ERROR_FILE_NOT_FOUND), one of 248 or more by the directory creation
// (ERROR_FILENAME_EXCED_RANGE).
struct Machine {
  // Keyed by the path folded to upper case: names differing only in letter case are one file.
  std::map<std::u16string, File> files;
  std::map<std::u16string, std::u16string> environment;  // keyed by the folded name

  std::u16string module_path = u"C:\\Apps\\tool.exe";
  bool module_path_available = true;
  // The sections of the launcher's own image, by their 8-byte names (own_image_section).
  std::map<std::string, std::string> image_sections;

  std::u16string temp_directory = u"C:\\Users\\u\\AppData\\Local\\Temp\\";
  bool temp_available = true;
  std::u16string profile_directory = u"C:\\Users\\u";
  bool profile_available = true;
  std::u16string local_app_data_directory = u"C:\\Users\\u\\AppData\\Local";
  bool local_app_data_available = true;
  std::u16string current_directory = u"C:\\work";
  uint32_t process_id = 4242;
  int64_t performance_counter = 0x0123456789ABCDEFLL;
  uint64_t tick_count_milliseconds = 86400000;
  int64_t filetime = 133000000004567000LL;
  std::set<unsigned char> unconvertible_bytes;  // bytes that mbstowcs rejects
  std::map<uint32_t, std::string> system_messages;

  std::u16string command_line = u"tool";  // what GetCommandLineW returns
  // Also what the launcher's own output goes to: a null or invalid (-1) handle is no stream.
  platform::StandardHandles standard_handles = {reinterpret_cast<platform::Handle>(0x11),
                                                reinterpret_cast<platform::Handle>(0x12),
                                                reinterpret_cast<platform::Handle>(0x13)};
  std::vector<ChildLaunch> launches;
  // Short (8.3) forms of long paths, keyed by the folded long path; a path without one is its own
  // short form, as on a volume that makes none.
  std::map<std::u16string, std::u16string> short_paths;
  uint32_t child_exit_code = 0;
  bool exit_code_unavailable = false;
  bool child_ends_within_grace = true;  // what a timed wait on the child reports
  // Run inside wait_forever and wait_for, outside the fake's own lock, so that a threaded test can
  // hold a thread there while another goes on.
  std::function<void()> during_wait_forever;
  std::function<void()> during_wait_for;
  // Run once, at the next write_file, before its bytes land: what another program does while a
  // file is half written.
  std::function<void()> during_next_write;
  // Run whenever read_file finds the end of a file, with the path the file was opened by: what
  // another program does to the tree once a file has been read whole.
  std::function<void(const std::u16string& path)> after_file_read_whole;
  bool console_handler_refused = false;
  platform::ConsoleHandler console_handler = nullptr;

  std::string stdout_text;
  std::string stderr_text;
  bool windowed = false;  // the image's subsystem is the Windows GUI
  std::vector<std::u16string> message_boxes;  // the texts shown, in order
  bool progress_window_available = true;  // a desktop on which the progress window can show
  std::vector<uint32_t> progress_window_positions;  // where its bar was put while it was open
  std::vector<std::string> calls;  // "function argument" for every seam call, in order
  bool calls_to_stderr_at_end = false;  // a process end also writes `calls` on standard error
  // Run first by exit_process and abort_process, so that a test can keep what the machine held
  // when the process ended.
  std::function<void()> at_process_end;
  std::vector<Failure> failures;
  long fail_call_number = -1;  // fail the call with this index in `calls` (fault injection)
  uint32_t fail_call_error = 0;
  uint32_t last_error = 0;
  std::set<uintptr_t> open_handles;
  bool links_made = false;  // add_link was called: paths are walked through folder links
  std::vector<std::string> handle_misuse;  // uses of handles that were never open or were closed
  // Threads are real (std::thread) and their calls are not logged, so that a start's call log
  // stays the same whichever thread decodes.
  uint32_t processor_count = 2;  // what usable_processor_count answers
  bool threads_refused = false;  // start_thread fails
  int threads_started = 0;
  uint64_t next_file_id = 1;
  uint64_t file_clock = 1000;  // the last-write time the next write gives a file
};

Machine& machine();
void reset();  // a fresh machine with the defaults above

// Files and directories; the directories above `path` are created as well.
// Whether a named lock (acquire_named_lock) is held: a second start that takes it waits.
bool named_lock_held();
void add_directory(const std::u16string& path);
void add_file(const std::u16string& path, const std::string& contents);
// The file at `path` gets a later last-write time, as a program's write gives it.
void touch(const std::u16string& path);
// A symbolic link (or junction) at `path` to `points_to`, which need not exist.
void add_link(const std::u16string& path, const std::u16string& points_to, bool to_directory);
// A second name for the existing file `existing`.
void add_hard_link(const std::u16string& path, const std::u16string& existing);
// The file's bytes as read through `path`: through links and hard links; nullptr when none.
const std::string* contents_through(const std::u16string& path);
const File* find(const std::u16string& path);
bool exists(const std::u16string& path);
void remove(const std::u16string& path);
void fail(const std::string& call, uint32_t error, const std::u16string& path = u"",
          int times = -1);

// Environment helpers (set with a null value deletes).
void set_env(const std::u16string& name, const std::u16string* value);
const std::u16string* get_env(const std::u16string& name);

// The calls whose log entry starts with `prefix`.
std::vector<std::string> calls_starting_with(const std::string& prefix);

// Text for the log, the captured streams and tests: a lone surrogate is carried through in its
// three-byte form; malformed UTF-8 given to utf16 throws std::invalid_argument.
std::string utf8(const std::u16string& text);
std::u16string utf16(const std::string& utf8_text);

// Writes the captured streams to the real standard output and error (used at a process end).
void flush_captured_streams();

#ifdef SKORVA_FAKE_END_TRAP
// Fuzzing builds: while a trap is armed, exit_process and abort_process record how the process
// would have ended and longjmp to the trap instead of ending it, so that one fuzzer process goes
// on with its next input after an expected end. The jump disarms the trap. Nothing on the
// abandoned frames is unwound, as at a real process end; the harness releases what the core keeps
// on the heap for the life of the process.
struct TrappedEnd {
  bool aborted;
  int status;  // the exit status when it exited
};
void arm_end_trap(std::jmp_buf* trap);  // nullptr disarms
const TrappedEnd& trapped_end();
#endif

}  // namespace fake
