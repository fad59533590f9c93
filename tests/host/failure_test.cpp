/*
 * Checks how the launcher reports a fatal error: which line appears, on which stream or in a
 * message box, and whether the process then exits with status 2 or aborts. Each case builds a
 * Failure and passes it to end_with_failure inside run_until_end, whose ProcessEnd result carries
 * the captured output and the way the run ended. The simulated machine behind fake::machine() is
 * shared state, so a test resets it first, then sets error texts, handles or hooks, and only then
 * starts the run. Expected lines are spelled out as literals, so a change of wording in the
 * reporting code shows up here.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/failure.h"
#include "common/messages.h"
#include "fake/fake.h"
#include "support/process_end.h"

namespace {

// A message box cannot be seen from outside the ended process; at its end each one shown is put
// on standard error as "[box] text", a form no written line has.
void show_message_boxes_on_standard_error() {
  // Install this after fake::reset() and before run_until_end, as the windowed test does for each
  // report. The hook has to work for aborting failures too, since a boxed template failure is
  // expected in the captured text.
  fake::machine().at_process_end = [] {
    for (const auto& text : fake::machine().message_boxes) {
      // The added line break stands in for the one a box text lacks, so a boxed line compares
      // equal to "[box] " followed by the line as a stream would get it.
      fake::machine().stderr_text += "[box] " + fake::utf8(text) + "\n";
    }
  };
}

// The one exit, kind by kind: the message pinned to the README's table of messages (every other
// test may then use the kinds), its stream and how the process ends.
TEST(FailureReporting, EachKindEndsWithItsLineOnItsStreamAndItsStatus) {
  enum class End { status_2, abort };
  struct Row {
    Failure failure;
    const char* out;
    const char* err;
    End end;
  };
  // The initializers give the kind, then the path or template text, then the system error code. A
  // bound_passed failure must abort with both streams empty.
  const Row rows[] = {
      {{FailureKind::decode_failed}, "Error, couldn't decode attached data.\n", "", End::status_2},
      {{FailureKind::header_missing}, "Error, couldn't find attached data header.\n", "",
       End::status_2},
      {{FailureKind::out_of_memory}, "Error, couldn't allocate memory.\n", "", End::status_2},
      {{FailureKind::register_handler_failed}, "Error, failed to register signal handler.\n", "",
       End::status_2},
      {{FailureKind::unpack_write_failed, nullptr, 112}, "",
       "Error, couldn't unpack file to target path. ([Error 112] There is not enough space on the "
       "disk.)\n",
       End::status_2},
      {{FailureKind::launch_failed, nullptr, 2}, "",
       "Error, couldn't launch child ([Error 2] The system cannot find the file specified.)\n",
       End::status_2},
      {{FailureKind::template_failed, u"{HOME}"}, "",
       "Error, couldn't runtime expand spec '{HOME}'.\n", End::abort},
      {{FailureKind::open_failed, u"C:\\d\\a.txt"}, "",
       "Error, failed to open 'C:\\d\\a.txt' for writing.\n", End::status_2},
      {{FailureKind::held_file, u"C:\\d\\a.dll"}, "",
       "Error, another program holds 'C:\\d\\a.dll'; nothing already on disk is lost, and the next "
       "start repairs it once that program lets go.\n",
       End::status_2},
      {{FailureKind::child_path_too_long, u"C:\\d\\app.exe"}, "",
       "Error, couldn't launch child 'C:\\d\\app.exe': its path is too long for Windows to start "
       "it; a shorter target template avoids this.\n",
       End::status_2},
      {{FailureKind::bound_passed}, "", "", End::abort},
  };
  // No system text is set in this test, so the descriptions expected for codes 112 and 2 rely on
  // the machine as the reset leaves it.
  fake::reset();
  for (const Row& row : rows) {
    // At most one of the two texts is non-empty, so the trace shows just the expected message.
    SCOPED_TRACE(row.out + std::string(row.err));
    ProcessEnd end = run_until_end([&] { end_with_failure(row.failure); });
    EXPECT_EQ(end.aborted, row.end == End::abort) << describe(end);
    // An exit status is compared only for a normal exit; an aborted process has none to compare.
    if (row.end == End::status_2) EXPECT_EQ(end.status, 2) << describe(end);
    EXPECT_EQ(end.out, row.out);
    EXPECT_EQ(end.err, row.err);
  }
  // The plain lines are the constants that the README's table gives.
  EXPECT_STREQ(messages::decode_failed, "Error, couldn't decode attached data.");
  EXPECT_STREQ(messages::header_missing, "Error, couldn't find attached data header.");
  EXPECT_STREQ(messages::out_of_memory, "Error, couldn't allocate memory.");
  EXPECT_STREQ(messages::register_handler_failed, "Error, failed to register signal handler.");
}

// The code is printed as a signed 32-bit number: 0xC0000005 is 3221225477 unsigned, and
// subtracting 4294967296 gives -1073741819. Trimming may leave an empty text, in which case the
// space after the bracket stays, as in "[Error 5] )".
TEST(FailureReporting, SystemErrorLines) {
  struct Case {
    const char* what;
    uint32_t code;
    const char* system_text;  // nullptr: the system has no text for the code
    const char* expected;
  };
  const Case cases[] = {
      {"text with its line break trimmed", 2, "The system cannot find the file specified.\r\n",
       "Error, couldn't launch child ([Error 2] The system cannot find the file specified.)\n"},
      {"text of line breaks only", 5, "\r\n\r\n",
       "Error, couldn't launch child ([Error 5] )\n"},
      {"a code with the top bit set is negative", 0xC0000005u, "Crash.\n",
       "Error, couldn't launch child ([Error -1073741819] Crash.)\n"},
      {"no text for the code", 12345, nullptr,
       "Error, couldn't launch child ([Error 12345] no description of this error code)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Resetting for each case keeps a system text set by an earlier one from reaching the next.
    fake::reset();
    if (c.system_text != nullptr) fake::machine().system_messages[c.code] = c.system_text;
    ProcessEnd end = run_until_end(
        [&] { end_with_failure(Failure{FailureKind::launch_failed, nullptr, c.code}); });
    EXPECT_EQ(end.status, 2);
    EXPECT_EQ(end.err, c.expected);
    EXPECT_EQ(end.out, "");
  }
}

TEST(FailureReporting, PathMessagesCarryTheWholePath) {
  fake::reset();
  // A character outside any narrow code page still comes out whole.
  ProcessEnd open_end = run_until_end(
      [] { end_with_failure(Failure{FailureKind::open_failed, u"C:\\d\\\u6587\u4EF6.txt"}); });
  EXPECT_EQ(open_end.status, 2) << describe(open_end);
  // U+6587 becomes the UTF-8 bytes E6 96 87 and U+4EF6 becomes E4 BB B6. A hex escape runs on
  // through any hex digits after it, so the dot is what ends the last one here; a letter from a to
  // f in its place would need a split literal.
  EXPECT_EQ(open_end.err, "Error, failed to open 'C:\\d\\\xE6\x96\x87\xE4\xBB\xB6.txt' for writing.\n");
}

// Runs each report under each start. The choice between box and stream depends on the handle of
// the report's own stream: without standard output, the decode failure goes to a box while the
// other three are still written to standard error.
TEST(FailureReporting, AWindowedLauncherWithoutTheStreamsHandleShowsTheLineInAMessageBox) {
  const auto none = static_cast<platform::Handle>(nullptr);
  // Both a null handle and -1, the Windows invalid handle value, must count as having no stream.
  const auto invalid = reinterpret_cast<platform::Handle>(-1);
  const auto file = reinterpret_cast<platform::Handle>(0x44);
  struct Report {
    const char* what;
    Failure failure;
    bool on_standard_output;
    bool aborts;
    const char* line;  // as written on its stream
  };
  // The "%1" in the text for code 193 is expected literally, with no insert filled in.
  const Report reports[] = {
      {"plain line", {FailureKind::decode_failed}, true, false,
       "Error, couldn't decode attached data.\n"},
      {"system error", {FailureKind::launch_failed, nullptr, 193}, false, false,
       "Error, couldn't launch child ([Error 193] %1 is not a valid Win32 application.)\n"},
      {"template failure", {FailureKind::template_failed, u"{CACHE_DIR}\\\u6587"}, false, true,
       "Error, couldn't runtime expand spec '{CACHE_DIR}\\\xE6\x96\x87'.\n"},
      {"open failure", {FailureKind::open_failed, u"C:\\d\\\u6587.txt"}, false, false,
       "Error, failed to open 'C:\\d\\\xE6\x96\x87.txt' for writing.\n"},
  };
  struct Start {
    const char* what;
    bool windowed;
    platform::Handle output, error;
    bool box_for_output, box_for_error;
  };
  // The console start has neither handle usable and still expects written lines, which shows that
  // the box is tied to being windowed and not to the handles alone.
  const Start starts[] = {
      {"a console launcher always writes", false, none, invalid, false, false},
      {"a windowed launcher with both handles writes", true, file, file, false, false},
      {"a windowed launcher without standard output", true, none, file, true, false},
      {"a windowed launcher with an invalid standard error", true, file, invalid, false, true},
      {"a windowed launcher started from the desktop", true, none, none, true, true},
  };
  for (const Start& start : starts) {
    for (const Report& report : reports) {
      SCOPED_TRACE(std::string(start.what) + ": " + report.what);
      fake::reset();
      fake::machine().windowed = start.windowed;
      // The output handle goes second and the error handle third; the first stays null in all
      // starts.
      fake::machine().standard_handles = {none, start.output, start.error};
      show_message_boxes_on_standard_error();
      ProcessEnd end = run_until_end([&] { end_with_failure(report.failure); });
      EXPECT_EQ(end.aborted, report.aborts) << describe(end);
      if (!report.aborts) EXPECT_EQ(end.status, 2) << describe(end);
      std::string line = report.line;
      bool boxed = report.on_standard_output ? start.box_for_output : start.box_for_error;
      if (boxed) {
        // One box with the line as it would have been written, without its line break.
        EXPECT_EQ(end.out, "");
        // The line already ends in a break and the hook adds one to the box text, so a box that
        // kept its own break would fail here with two.
        EXPECT_EQ(end.err, "[box] " + line);
      } else {
        EXPECT_EQ(end.out, report.on_standard_output ? line : "");
        EXPECT_EQ(end.err, report.on_standard_output ? "" : line);
      }
    }
  }
}

}  // namespace
