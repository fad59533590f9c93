#include "launcher/failure.h"

#include <cstdio>

#include "launcher/messages.h"
#include "platform/output.h"

void fatal_error(const char* message) {
  platform::stdout_put_line(message);
  platform::exit_process(2);
}

void report_system_error(const char* message, uint32_t code) {
  char* text = nullptr;
  uint32_t length = platform::format_system_message(code, &text);
  const char* description = messages::no_system_text;
  if (length > 0) {
    // The system ends its text with a line break; the report is one line.
    for (uint32_t i = length; i > 0 && (text[i - 1] == '\r' || text[i - 1] == '\n'); --i) {
      text[i - 1] = 0;
    }
    description = text;
  }
  // The code is shown as the signed 32-bit number that %ld gives on Windows.
  char code_text[32];
  std::snprintf(code_text, sizeof code_text, " ([Error %ld] ",
                static_cast<long>(static_cast<int32_t>(code)));
  platform::stderr_write(message);
  platform::stderr_write(code_text);
  platform::stderr_write(description);
  platform::stderr_write(")\n");
}

void report_template_failure(const char16_t* template_text) {
  platform::stderr_write(messages::template_failed_before);
  platform::stderr_write_wide(template_text);
  platform::stderr_write(messages::template_failed_after);
  platform::abort_process();
}

void report_open_failure(const char16_t* path) {
  platform::stderr_write(messages::open_failed_before);
  platform::stderr_write_wide(path);
  platform::stderr_write(messages::open_failed_after);
  platform::exit_process(2);
}
