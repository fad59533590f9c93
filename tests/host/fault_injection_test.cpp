// Fault injection over the whole run: every platform call that a start makes is made to fail in
// turn, with each error code a user meets, and the start must end exactly as the launcher's
// failure rules say for that call: the right message on the right stream and exit status 2, an
// abort, or (where the failure is tolerated) the child's exit code with a complete tree. Whatever
// the end, the next start over what it left must repair the tree and write nothing else.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/ascii_case.h"
#include "common/held_file.h"
#include "common/messages.h"
#include "fake/fake.h"
#include "support/payload_bytes.h"
#include "support/process_end.h"
#include "support/process_state.h"
#include "support/test_product.h"

namespace {

// Where the product's own template unpacks on the fake machine.
const std::u16string product_target =
    u"C:\\Users\\u\\AppData\\Local\\Brindlemoor\\Quillfeather\\1.20";
// A template whose keywords read and publish environment variables and read the module path; the
// fake takes the odd path it gives.
const char16_t generated_template[] = u"C:\\Data\\{RANDOM}-{PID}\\{PROGRAM_DIR}";
constexpr uint32_t child_exit_code = 7;
const uint32_t error_codes[] = {fake::error::access_denied, fake::error::sharing_violation,
                                fake::error::disk_full, fake::error::path_not_found};

std::string core_dll() {
  // Two write chunks, so that a failed write leaves a partly written file.
  std::string bytes(40000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 + (i >> 8));
  return bytes;
}

const std::vector<payload_test::Entry> entries = {
    {u"app.exe", "MZ child program"},
    {u"readme.txt", "read me"},
    {u"lib\\core.dll", core_dll()},
    {u"lib\\empty.dat", ""},
};

using Files = std::map<std::u16string, fake::File>;  // the fake machine's files, by folded path

// What a run in a child process left: how it ended, its calls and the machine's files.
struct LauncherRun {
  ProcessEnd end;
  uint32_t exit_code = 0;  // when it returned
  std::vector<std::string> calls;
  Files files;
};

// ---- Carrying the machine out of the child process ------------------------------------------

void put(std::ostream& out, const std::string& text) { out << text.size() << ' ' << text; }
std::string get(std::istream& in) {
  size_t size = 0;
  in >> size;
  in.get();
  std::string text(size, '\0');
  in.read(text.data(), static_cast<std::streamsize>(size));
  return text;
}

// Written by the child process into an unnamed file that the test process reads afterwards.
void save_machine(std::FILE* record, uint32_t exit_code) {
  const fake::Machine& m = fake::machine();
  std::ostringstream out;
  out << exit_code << ' ' << m.calls.size() << ' ';
  for (const auto& call : m.calls) put(out, call);
  out << m.files.size() << ' ';
  for (const auto& [key, file] : m.files) {
    put(out, fake::utf8(key));
    put(out, fake::utf8(file.path));
    out << file.directory << ' ';
    put(out, file.contents);
  }
  const std::string bytes = out.str();
  std::fwrite(bytes.data(), 1, bytes.size(), record);
  std::fflush(record);  // the process ends without flushing its streams
}

void load_machine(std::FILE* record, LauncherRun& run) {
  std::string bytes;
  std::rewind(record);
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, record)) > 0) bytes.append(buffer, got);
  std::istringstream in(bytes);
  size_t calls = 0, files = 0;
  in >> run.exit_code >> calls;
  in.get();
  for (size_t i = 0; i < calls; ++i) run.calls.push_back(get(in));
  in >> files;
  in.get();
  for (size_t i = 0; i < files; ++i) {
    std::u16string key = fake::utf16(get(in));
    fake::File file;
    file.path = fake::utf16(get(in));
    in >> file.directory;
    in.get();
    file.contents = get(in);
    run.files[key] = file;
  }
}

// One launcher process, run_launcher from its first stage with argv0 "tool", over `files`; the call
// with index fail_call (if any) fails with `error`.
LauncherRun run_over(const Files& files, long fail_call = -1, uint32_t error = 0) {
  fake::reset();
  fake::machine().files = files;
  fake::machine().child_exit_code = child_exit_code;
  fake::machine().fail_call_number = fail_call;
  fake::machine().fail_call_error = error;

  std::FILE* record = std::tmpfile();
  if (record == nullptr) std::abort();
  LauncherRun run;
  run.end = run_until_end(
      [&] {
        fake::machine().at_process_end = [&] { save_machine(record, 0); };
        uint32_t code = run_launcher_as_tool();
        fake::machine().at_process_end = nullptr;
        save_machine(record, code);
      },
      20);
  load_machine(record, run);
  std::fclose(record);
  return run;
}

// ---- The tree ---------------------------------------------------------------------------------

std::u16string fold(std::u16string path) {
  for (auto& unit : path) unit = ascii_upper(unit);
  return path;
}

// The payload's files that are missing or wrong below `target` in `files`, by full path.
std::set<std::string> damaged(const Files& files, const std::u16string& target) {
  std::set<std::string> paths;
  for (const auto& entry : entries) {
    std::u16string path = target + u"\\" + entry.name;
    auto found = files.find(fold(path));
    bool intact = found != files.end() && !found->second.directory &&
                  found->second.contents == entry.contents;
    if (!intact) paths.insert(fake::utf8(path));
  }
  return paths;
}

// The files that a run wrote: each one's temporary took its place.
std::set<std::string> written(const LauncherRun& run) {
  std::set<std::string> paths;
  const std::string prefix = "replace_file ";
  for (const auto& call : run.calls) {
    if (call.compare(0, prefix.size(), prefix) == 0) paths.insert(call.substr(prefix.size()));
  }
  return paths;
}

// Files under a temporary name, anywhere: a run leaves none, whatever failed.
size_t temporaries(const Files& files) {
  size_t count = 0;
  for (const auto& [key, file] : files) {
    if (key.find(u"\\.SKORVA-") != std::u16string::npos) ++count;
  }
  return count;
}

// ---- What each failing call must lead to ---------------------------------------------------

enum class Expect {
  tolerated,         // the child's exit code, nothing written on either stream, a complete tree
  exit_code_lost,    // the same, but exit status 1: the child's code could not be read
  silent_abort,      // abort() without a message
  template_failure,  // the template failure line for the target template on stderr, then abort()
  register_failure,  // "failed to register signal handler" on stdout, exit 2
  open_failure,      // "failed to open '<path>' for writing" on stderr, exit 2
  write_failure,     // "couldn't unpack file to target path" with the code on stderr, exit 2
  launch_failure,    // "couldn't launch child" with the code on stderr, exit 2
  // Resolved from the surrounding calls (below).
  directory_walk,
  module_path_read,
};

struct CallRule {
  const char* call;  // the logged call's name, or its name and argument
  Expect expect;
  const char* why;
};

const CallRule rules[] = {
    // Calls without a result cannot fail through the seam; they are listed to show they were met.
    {"clear_dll_directory", Expect::tolerated, "no result"},
    {"set_environment_variable", Expect::tolerated, "the results of the settings are not examined"},
    {"get_environment_variable", Expect::tolerated,
     "an unreadable variable reads as unset: RANDOM is made afresh, PID is the process id"},
    {"folder_path local_app_data", Expect::template_failure,
     "the target directory's first folder is unknown"},
    {"full_path_name", Expect::silent_abort, "a target directory that cannot be made absolute"},
    {"add_console_handler", Expect::register_failure, "the handler is required"},
    {"acquire_named_lock", Expect::tolerated,
     "without the lock the files are unpacked all the same"},
    {"open_file_for_reading", Expect::tolerated,
     "an existing file that cannot be tested is written"},
    {"is_plain_file", Expect::tolerated, "as above"},
    {"file_size", Expect::tolerated, "as above"},
    {"read_file", Expect::tolerated, "as above"},
    {"folder_path profile", Expect::tolerated,
     "the profile directory only saves the directory walk calls"},
    {"create_directory", Expect::directory_walk, "see directory_walk_expectation"},
    {"path_kind", Expect::open_failure,
     "a folder found present that cannot be seen to be a real one is not written into"},
    {"open_file_for_writing", Expect::tolerated,
     "a temporary that cannot be created is removed and created once more"},
    {"replace_file", Expect::open_failure, "a file that cannot take the old one's place"},
    {"write_file", Expect::write_failure, "a file that cannot be written"},
    {"close_handle", Expect::tolerated, "no result"},
    {"release_named_lock", Expect::tolerated, "no result"},
    {"module_file_name", Expect::module_path_read, "see module_path_expectation"},
    {"process_command_line", Expect::tolerated, "no result"},
    {"sleep_milliseconds", Expect::tolerated, "no result"},
    {"create_kill_on_close_job", Expect::tolerated, "without the job the child runs as before"},
    {"create_process", Expect::launch_failure, "the child cannot be started"},
    {"assign_to_job", Expect::tolerated, "as above"},
    {"resume_thread", Expect::tolerated, "no result"},
    {"lift_kill_on_close", Expect::tolerated, "no result"},
    {"wait_forever", Expect::tolerated, "no result"},
    {"exit_code", Expect::exit_code_lost, "the child's exit code cannot be read"},
};

std::string call_name(const std::string& call) { return call.substr(0, call.find(' ')); }
std::string call_argument(const std::string& call) {
  size_t space = call.find(' ');
  return space == std::string::npos ? "" : call.substr(space + 1);
}

const CallRule* rule_for(const std::string& call) {
  for (const CallRule& rule : rules) {
    std::string name = rule.call;
    if (call == name || call.compare(0, name.size() + 1, name + " ") == 0) return &rule;
  }
  return nullptr;
}

// Up to the target directory, a refused directory is asked for again once its parent has been
// made, so a refusal costs nothing unless it hits that second attempt: then the directory stays
// missing and the open of the file below it fails. A directory that existed before the run, or
// that a single call created, has no second attempt in the normal run: a refusal there walks one
// level up and comes back. Below the target directory the folders are made outermost first, so a
// refusal is final: the file below cannot be created.
Expect directory_walk_expectation(const std::vector<std::string>& calls, size_t index,
                                  const Files& before, const std::u16string& target) {
  const std::string& call = calls[index];
  const std::u16string directory = fake::utf16(call_argument(call));
  if (before.count(fold(directory)) != 0) return Expect::tolerated;
  if (fold(directory).rfind(fold(target) + u"\\", 0) == 0) return Expect::open_failure;
  bool asked_before = false, asked_after = false;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (calls[i] != call) continue;
    if (i < index) asked_before = true;
    if (i > index) asked_after = true;
  }
  if (asked_after) return Expect::tolerated;  // this was the refused first attempt anyway
  return asked_before ? Expect::open_failure : Expect::tolerated;
}

// The module path is read once, by its first user: the template's program keywords (a failure
// fails the expansion) or the launcher's directory (a failure leaves the directory empty, and
// element 0 of the child's command line reads it again). A failure of that second read would end
// the run; one failing call never reaches it.
Expect module_path_expectation(const std::vector<std::string>& calls, size_t index) {
  bool handler_registered = false;
  for (size_t i = 0; i < index; ++i) handler_registered |= calls[i] == "add_console_handler";
  if (!handler_registered) return Expect::template_failure;
  bool for_directory = index + 1 < calls.size() &&
                       calls[index + 1] == "set_environment_variable SKORVA_ONEFILE_DIRECTORY";
  return for_directory ? Expect::tolerated : Expect::silent_abort;
}

// The path of the next file that the normal run wrote, from `index` on.
std::string next_written_file(const std::vector<std::string>& calls, size_t index) {
  for (size_t i = index; i < calls.size(); ++i) {
    if (call_name(calls[i]) == "replace_file") return call_argument(calls[i]);
  }
  return "(none)";
}

std::string system_line(const char* message, uint32_t code) {
  std::string text = fake::machine().system_messages.at(code);
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return std::string(message) + " ([Error " + std::to_string(code) + "] " + text + ")\n";
}

void check_end(const LauncherRun& run, Expect expect, const std::string& call, uint32_t code,
               const std::string& open_path, const std::u16string& target) {
  const ProcessEnd& end = run.end;
  SCOPED_TRACE(describe(end));
  ASSERT_TRUE(end.signal == 0 || end.signal == SIGABRT) << "crashed or hung";
  switch (expect) {
    case Expect::tolerated:
    case Expect::exit_code_lost:
      ASSERT_TRUE(end.returned);
      EXPECT_EQ(run.exit_code, expect == Expect::tolerated ? child_exit_code : 1u);
      EXPECT_EQ(end.out, "");
      EXPECT_EQ(end.err, "");
      EXPECT_EQ(damaged(run.files, target), std::set<std::string>{})
          << "a start that returned left a broken tree";
      return;
    case Expect::silent_abort:
      EXPECT_TRUE(end.aborted);
      EXPECT_EQ(end.out, "");
      EXPECT_EQ(end.err, "");
      return;
    case Expect::template_failure:
      EXPECT_TRUE(end.aborted);
      EXPECT_EQ(end.out, "");
      EXPECT_EQ(end.err, messages::template_failed_before +
                             fake::utf8(test_product().target_template) +
                             messages::template_failed_after);
      return;
    case Expect::register_failure:
      EXPECT_EQ(end.status, 2);
      EXPECT_EQ(end.out, std::string(messages::register_handler_failed) + "\n");
      EXPECT_EQ(end.err, "");
      return;
    case Expect::open_failure:
      EXPECT_EQ(end.status, 2);
      EXPECT_EQ(end.out, "");
      EXPECT_EQ(end.err, messages::open_failed_before + open_path + messages::open_failed_after);
      return;
    case Expect::write_failure:
    case Expect::launch_failure:
      EXPECT_EQ(end.status, 2);
      EXPECT_EQ(end.out, "");
      EXPECT_EQ(end.err, system_line(expect == Expect::write_failure ? messages::unpack_write_failed
                                                                     : messages::launch_failed,
                                     code));
      return;
    case Expect::directory_walk:
    case Expect::module_path_read:
      break;
  }
  FAIL() << "no expectation resolved for " << call;
}

struct Scenario {
  const char* name;
  Files (*files)();
  const char16_t* target_template;  // nullptr: the product's own
  bool with_index;                  // the product carries an entry index
  bool writes;                      // the normal run writes files (so their failures are met)
};

Files first_start() {
  fake::reset();
  return fake::machine().files;
}

// An earlier start's tree, as it left it.
Files intact_tree() {
  fake::reset();
  for (const auto& entry : entries) fake::add_file(product_target + u"\\" + entry.name, entry.contents);
  return fake::machine().files;
}

// An earlier start's tree in which one file was edited and one deleted since.
Files later_start() {
  fake::reset();
  const std::u16string& target = product_target;
  for (const auto& entry : entries) fake::add_file(target + u"\\" + entry.name, entry.contents);
  fake::add_file(target + u"\\readme.txt", "edited");
  fake::remove(target + u"\\lib\\core.dll");
  return fake::machine().files;
}

class FaultInjection : public ::testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override {
    payload = payload_test::payload_of(entries);
    index = payload_test::index_of(entries);
    reset_test_product();
    use_payload(payload);
    if (GetParam().with_index) use_entry_index(index);
    if (GetParam().target_template != nullptr) {
      test_product().target_template = GetParam().target_template;
    }
    // A per-run template's tree stays after the run, so that what a faulty start left there and
    // the next start's repair can be seen.
    test_product().keep_run_trees = true;
  }
  void TearDown() override {
    fake::reset();
    reset_test_product();
  }
  std::string payload;
  std::string index;
};

TEST_P(FaultInjection, EveryCallFailingEndsTheRunAsItsRuleSaysAndTheNextStartRepairs) {
  const Files before = GetParam().files();
  const LauncherRun normal = run_over(before);
  ASSERT_TRUE(normal.end.returned) << describe(normal.end);
  ASSERT_EQ(normal.exit_code, child_exit_code);
  // The directory the normal run unpacked into, as the template gave it.
  std::u16string target;
  for (const auto& call : normal.calls) {
    if (call_name(call) == "full_path_name") target = fake::utf16(call_argument(call));
  }
  ASSERT_EQ(damaged(normal.files, target), std::set<std::string>{});
  ASSERT_GT(normal.calls.size(), 20u);

  std::map<Expect, int> seen;
  for (size_t index = 0; index < normal.calls.size(); ++index) {
    const std::string& call = normal.calls[index];
    const CallRule* rule = rule_for(call);
    ASSERT_NE(rule, nullptr) << "no rule for the call " << call << ": classify it in `rules`";
    Expect expect = rule->expect;
    if (expect == Expect::directory_walk) {
      expect = directory_walk_expectation(normal.calls, index, before, target);
    }
    if (expect == Expect::module_path_read) expect = module_path_expectation(normal.calls, index);
    std::string open_path = next_written_file(normal.calls, index);

    for (uint32_t code : error_codes) {
      SCOPED_TRACE("call " + std::to_string(index) + " [" + call + "] fails with " +
                   std::to_string(code) + " (" + rule->why + ")");
      LauncherRun faulty = run_over(before, static_cast<long>(index), code);
      // A file held by another program for a moment is tried again: one failure is forgotten.
      Expect outcome = expect;
      const std::string name = call_name(call);
      if ((name == "replace_file" || name == "create_process") &&
          may_be_held_by_another_program(code)) {
        outcome = Expect::tolerated;
      }
      check_end(faulty, outcome, call, code, open_path, target);
      ++seen[outcome];

      // The next start, with nothing failing, writes exactly what the faulty one left missing or
      // wrong, and ends with the child's exit code.
      LauncherRun next = run_over(faulty.files);
      ASSERT_TRUE(next.end.returned) << describe(next.end);
      EXPECT_EQ(next.exit_code, child_exit_code);
      EXPECT_EQ(damaged(next.files, target), std::set<std::string>{});
      EXPECT_EQ(written(next), damaged(faulty.files, target));
      EXPECT_EQ(temporaries(faulty.files), 0u);
      EXPECT_EQ(temporaries(next.files), 0u);
    }
  }
  // The battery reached the outcomes it is meant to reach.
  for (Expect outcome : {Expect::tolerated, Expect::exit_code_lost, Expect::silent_abort,
                         Expect::register_failure, Expect::launch_failure}) {
    EXPECT_GT(seen[outcome], 0) << "no call led to outcome " << static_cast<int>(outcome);
  }
  for (Expect outcome : {Expect::open_failure, Expect::write_failure}) {
    if (GetParam().writes) {
      EXPECT_GT(seen[outcome], 0) << "no call led to outcome " << static_cast<int>(outcome);
    } else {
      EXPECT_EQ(seen[outcome], 0) << "a start over an intact tree met outcome "
                                  << static_cast<int>(outcome);
    }
  }
  if (GetParam().target_template != nullptr) EXPECT_GT(seen[Expect::template_failure], 0);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, FaultInjection,
    ::testing::Values(
        Scenario{"FirstStart", first_start, nullptr, false, true},
        Scenario{"LaterStartOverAnEditedTree", later_start, nullptr, false, true},
        Scenario{"FirstStartWithGeneratedKeywords", first_start, generated_template, false, true},
        Scenario{"FirstStartWithIndex", first_start, nullptr, true, true},
        Scenario{"LaterStartOverAnEditedTreeWithIndex", later_start, nullptr, true, true},
        Scenario{"LaterStartOverAnIntactTreeWithIndex", intact_tree, nullptr, true, false}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

}  // namespace
