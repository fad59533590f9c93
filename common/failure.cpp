#include "common/failure.h"

#include <cstring>

#include "common/decimal.h"
#include "common/messages.h"
#include "common/wide_buffer.h"
#include "platform/output.h"
#include "platform/text.h"

namespace {

// How a failure's line is made.
enum class Shape : uint8_t {
  plain_line,    // the message alone
  system_error,  // "message ([Error code] system text)"
  path_line,     // the message, the failure's path, then `after`
  nothing,       // no line at all
};
enum class Ending : uint8_t { exit_status_2, abort };

struct FailureRow {
  FailureKind kind;
  const char* message;
  const char* after;  // what follows the path of a path line
  platform::Stream stream;
  Shape shape;
  Ending ending;
};

using platform::Stream;
// Every kind's report and ending. Plain lines go to standard output as puts writes them; the other
// lines, newline included, to standard error.
constexpr FailureRow failure_table[] = {
    {FailureKind::register_handler_failed, messages::register_handler_failed, nullptr,
     Stream::output, Shape::plain_line, Ending::exit_status_2},
    {FailureKind::header_missing, messages::header_missing, nullptr, Stream::output,
     Shape::plain_line, Ending::exit_status_2},
    {FailureKind::out_of_memory, messages::out_of_memory, nullptr, Stream::output,
     Shape::plain_line, Ending::exit_status_2},
    {FailureKind::decode_failed, messages::decode_failed, nullptr, Stream::output,
     Shape::plain_line, Ending::exit_status_2},
    {FailureKind::unpack_write_failed, messages::unpack_write_failed, nullptr, Stream::error,
     Shape::system_error, Ending::exit_status_2},
    {FailureKind::launch_failed, messages::launch_failed, nullptr, Stream::error,
     Shape::system_error, Ending::exit_status_2},
    {FailureKind::template_failed, messages::template_failed_before,
     messages::template_failed_after, Stream::error, Shape::path_line, Ending::abort},
    {FailureKind::open_failed, messages::open_failed_before, messages::open_failed_after,
     Stream::error, Shape::path_line, Ending::exit_status_2},
    {FailureKind::held_file, messages::held_file_before, messages::held_file_after, Stream::error,
     Shape::path_line, Ending::exit_status_2},
    {FailureKind::child_path_too_long, messages::child_path_too_long_before,
     messages::child_path_too_long_after, Stream::error, Shape::path_line, Ending::exit_status_2},
    {FailureKind::bound_passed, nullptr, nullptr, Stream::error, Shape::nothing, Ending::abort},
};

// The platform writes a plain line only to standard output (puts) and the other shapes only to
// standard error; a row's stream, which decides whether its line needs a message box, must agree.
constexpr bool streams_follow_shapes() {
  for (const FailureRow& row : failure_table) {
    if (row.shape == Shape::nothing) continue;
    if ((row.shape == Shape::plain_line) != (row.stream == Stream::output)) return false;
  }
  return true;
}
static_assert(streams_follow_shapes(), "a row's stream is the one its shape is written to");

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

void report_plain_line(const FailureRow& row) {
  if (shown_in_message_box(row.stream)) {
    message_box_text.text[0] = 0;
    box_append_narrow(row.message);
    platform::show_message_box(message_box_text.text);
    return;
  }
  platform::stdout_put_line(row.message);
}

void report_system_error(const FailureRow& row, uint32_t code) {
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
  if (shown_in_message_box(row.stream)) {
    message_box_text.text[0] = 0;
    box_append_narrow(row.message);
    box_append_narrow(code_text);
    box_append_narrow(description);
    box_append_narrow(")");
    platform::show_message_box(message_box_text.text);
    return;
  }
  platform::stderr_write(row.message);
  platform::stderr_write(code_text);
  platform::stderr_write(description);
  platform::stderr_write(")\n");
}

// A line with a path in the middle, on standard error or in the box.
void report_path_line(const FailureRow& row, const char16_t* path) {
  if (shown_in_message_box(row.stream)) {
    message_box_text.text[0] = 0;
    box_append_narrow(row.message);
    wide_append(message_box_text, path);
    box_append_narrow(row.after);
    platform::show_message_box(message_box_text.text);
    return;
  }
  platform::stderr_write(row.message);
  platform::stderr_write_wide(path);
  platform::stderr_write(row.after);
}

}  // namespace

void end_with_failure(const Failure& failure) {
  const FailureRow* row = nullptr;
  for (const FailureRow& candidate : failure_table) {
    if (candidate.kind == failure.kind) row = &candidate;
  }
  // No row: no failure to report (none), which no caller hands over; ending silently shows it.
  if (row == nullptr) platform::abort_process();
  switch (row->shape) {
    case Shape::plain_line: report_plain_line(*row); break;
    case Shape::system_error: report_system_error(*row, failure.system_code); break;
    case Shape::path_line: report_path_line(*row, failure.path); break;
    case Shape::nothing: break;
  }
  if (row->ending == Ending::abort) platform::abort_process();
  platform::exit_process(2);
}
