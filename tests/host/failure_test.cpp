#include <gtest/gtest.h>

#include <string>

#include "common/failure.h"
#include "common/messages.h"
#include "fake/fake.h"
#include "platform/output.h"
#include "support/process_end.h"

namespace {

// A message box cannot be seen from outside the ended process; at its end each one shown is put
// on standard error as "[box] text", a form no written line has.
void show_message_boxes_on_standard_error() {
  fake::machine().at_process_end = [] {
    for (const auto& text : fake::machine().message_boxes) {
      fake::machine().stderr_text += "[box] " + fake::utf8(text) + "\n";
    }
  };
}

// The four messages on standard output, pinned to the README's table of messages: every other test
// may then use the constants.
TEST(FailureReporting, FatalErrorWritesOneLineOnStandardOutputAndExitsWith2) {
  struct Message {
    const char* constant;
    const char* text;  // as the README's table gives it
  };
  const Message table[] = {
      {messages::decode_failed, "Error, couldn't decode attached data."},
      {messages::header_missing, "Error, couldn't find attached data header."},
      {messages::out_of_memory, "Error, couldn't allocate memory."},
      {messages::register_handler_failed, "Error, failed to register signal handler."},
  };
  fake::reset();
  for (const Message& message : table) {
    SCOPED_TRACE(message.text);
    EXPECT_STREQ(message.constant, message.text);
    ProcessEnd end = run_until_end([&] { fatal_error(message.constant); });
    EXPECT_EQ(end.status, 2) << describe(end);
    EXPECT_EQ(end.out, std::string(message.text) + "\n");
    EXPECT_EQ(end.err, "");
  }
}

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
    fake::reset();
    if (c.system_text != nullptr) fake::machine().system_messages[c.code] = c.system_text;
    ProcessEnd end = run_until_end([&] {
      report_system_error(messages::launch_failed, c.code);
      platform::exit_process(2);
    });
    EXPECT_EQ(end.status, 2);
    EXPECT_EQ(end.err, c.expected);
    EXPECT_EQ(end.out, "");
  }
}

TEST(FailureReporting, PathMessagesCarryTheWholePath) {
  fake::reset();
  ProcessEnd template_end = run_until_end([] { report_template_failure(u"{HOME}"); });
  EXPECT_TRUE(template_end.aborted) << describe(template_end);
  EXPECT_EQ(template_end.err, "Error, couldn't runtime expand spec '{HOME}'.\n");
  EXPECT_EQ(template_end.out, "");

  // A character outside any narrow code page still comes out whole.
  ProcessEnd open_end = run_until_end([] { report_open_failure(u"C:\\d\\\u6587\u4EF6.txt"); });
  EXPECT_EQ(open_end.status, 2) << describe(open_end);
  EXPECT_EQ(open_end.err, "Error, failed to open 'C:\\d\\\xE6\x96\x87\xE4\xBB\xB6.txt' for writing.\n");
}

TEST(FailureReporting, AWindowedLauncherWithoutTheStreamsHandleShowsTheLineInAMessageBox) {
  const auto none = static_cast<platform::Handle>(nullptr);
  const auto invalid = reinterpret_cast<platform::Handle>(-1);
  const auto file = reinterpret_cast<platform::Handle>(0x44);
  struct Report {
    const char* what;
    void (*body)();
    bool on_standard_output;
    bool aborts;
    const char* line;  // as written on its stream
  };
  const Report reports[] = {
      {"fatal error", [] { fatal_error(messages::decode_failed); }, true, false,
       "Error, couldn't decode attached data.\n"},
      {"system error",
       [] {
         report_system_error(messages::launch_failed, 193);
         platform::exit_process(2);
       },
       false, false,
       "Error, couldn't launch child ([Error 193] %1 is not a valid Win32 application.)\n"},
      {"template failure", [] { report_template_failure(u"{CACHE_DIR}\\\u6587"); }, false, true,
       "Error, couldn't runtime expand spec '{CACHE_DIR}\\\xE6\x96\x87'.\n"},
      {"open failure", [] { report_open_failure(u"C:\\d\\\u6587.txt"); }, false, false,
       "Error, failed to open 'C:\\d\\\xE6\x96\x87.txt' for writing.\n"},
  };
  struct Start {
    const char* what;
    bool windowed;
    platform::Handle output, error;
    bool box_for_output, box_for_error;
  };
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
      fake::machine().standard_handles = {none, start.output, start.error};
      show_message_boxes_on_standard_error();
      ProcessEnd end = run_until_end(report.body);
      EXPECT_EQ(end.aborted, report.aborts) << describe(end);
      if (!report.aborts) EXPECT_EQ(end.status, 2) << describe(end);
      std::string line = report.line;
      bool boxed = report.on_standard_output ? start.box_for_output : start.box_for_error;
      if (boxed) {
        // One box with the line as it would have been written, without its line break.
        EXPECT_EQ(end.out, "");
        EXPECT_EQ(end.err, "[box] " + line);
      } else {
        EXPECT_EQ(end.out, report.on_standard_output ? line : "");
        EXPECT_EQ(end.err, report.on_standard_output ? "" : line);
      }
    }
  }
}

}  // namespace
