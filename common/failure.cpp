#include "common/failure.h"

#include <cstring>

#include "common/decimal.h"
#include "common/messages.h"
#include "common/wide_buffer.h"
#include "platform/output.h"
#include "platform/text.h"

namespace {

// The line of a failure that has no stream to go to. Large enough for any path a message holds;
// a template too long for it ends its report through the bound rule, in the abort() that the
// template failure ends with anyway, but before the box is shown.
WideBuffer<32768> message_box_text;

// A windowed launcher started without the stream's handle (from the desktop) has nowhere to write
// its line, so the user is shown it instead. A console launcher always writes, as does a windowed
// one that was given the handle (started from a script or with redirection).
bool shown_in_message_box(platform::Stream stream) {
  return platform::is_windowed_program() && !platform::has_standard_handle(stream);
}

// Narrow message text into the box: line breaks dropped (the box shows one line), and a byte the
// narrow code page cannot convert on its own shown as U+FFFD rather than ending the report.
void box_append_narrow(const char* text) {
  for (; *text != 0; ++text) {
    if (*text == '\n') continue;
    char16_t unit[2] = {0, 0};
    bool converted = platform::narrow_byte_to_wide(*text, unit) == 1;
    wide_append_char(message_box_text, converted ? unit[0] : u'\uFFFD');
  }
}

}  // namespace

void fatal_error(const char* message) {
  if (shown_in_message_box(platform::Stream::output)) {
    message_box_text.text[0] = 0;
    box_append_narrow(message);
    platform::show_message_box(message_box_text.text);
  } else {
    platform::stdout_put_line(message);
  }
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
  // The code is shown as a signed 32-bit number, as the system's own tools show it.
  char code_text[32] = " ([Error ";
  size_t prefix = std::strlen(code_text);
  format_decimal(code_text + prefix, sizeof code_text - prefix, static_cast<int32_t>(code));
  std::strcat(code_text, "] ");
  if (shown_in_message_box(platform::Stream::error)) {
    message_box_text.text[0] = 0;
    box_append_narrow(message);
    box_append_narrow(code_text);
    box_append_narrow(description);
    box_append_narrow(")");
    platform::show_message_box(message_box_text.text);
    return;
  }
  platform::stderr_write(message);
  platform::stderr_write(code_text);
  platform::stderr_write(description);
  platform::stderr_write(")\n");
}

// A line with a path in the middle, on standard error or in the box.
static void report_path_line(const char* before, const char16_t* path, const char* after) {
  if (shown_in_message_box(platform::Stream::error)) {
    message_box_text.text[0] = 0;
    box_append_narrow(before);
    wide_append(message_box_text, path);
    box_append_narrow(after);
    platform::show_message_box(message_box_text.text);
    return;
  }
  platform::stderr_write(before);
  platform::stderr_write_wide(path);
  platform::stderr_write(after);
}

void report_template_failure(const char16_t* template_text) {
  report_path_line(messages::template_failed_before, template_text,
                   messages::template_failed_after);
  platform::abort_process();
}

void report_open_failure(const char16_t* path) {
  report_path_line(messages::open_failed_before, path, messages::open_failed_after);
  platform::exit_process(2);
}

void report_held_file(const char16_t* path) {
  report_path_line(messages::held_file_before, path, messages::held_file_after);
  platform::exit_process(2);
}

void report_child_path_too_long(const char16_t* path) {
  report_path_line(messages::child_path_too_long_before, path, messages::child_path_too_long_after);
  platform::exit_process(2);
}
