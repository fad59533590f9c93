#include <gtest/gtest.h>

#include "launcher/failure.h"
#include "launcher/messages.h"
#include "platform/fake/fake.h"
#include "platform/output.h"
#include "support/process_end.h"

namespace {

TEST(FailureReporting, FatalErrorWritesOneLineOnStandardOutputAndExitsWith2) {
  fake::reset();
  for (const char* message : {messages::register_handler_failed, messages::header_missing,
                              messages::out_of_memory, messages::decode_failed}) {
    ProcessEnd end = run_until_end([&] { fatal_error(message); });
    EXPECT_EQ(end.status, 2) << describe(end);
    EXPECT_EQ(end.out, std::string(message) + "\n");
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

}  // namespace
