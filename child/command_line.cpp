// The child's command line, rebuilt from the launcher's own arguments. Portable: the system is
// reached only through platform::.
#include "child/command_line.h"

#include "platform/child_process.h"
#include "platform/output.h"
#include "platform/system.h"

WideBuffer<32768> child_command_line;
WideBuffer<4096> own_module_path_buffer;

namespace {
// Characters that make the splitter treat an argument as more than one, or eat its quotes.
constexpr char16_t quoting_set[] = u" \t\n\v\"";

bool contains(const char16_t* text, char16_t unit) {
  for (; *text != 0; ++text) {
    if (*text == unit) return true;
  }
  return false;
}

void append_backslashes(size_t count) {
  for (size_t i = 0; i < count; ++i) wide_append_char(child_command_line, u'\\');
}
}  // namespace

const char16_t* own_module_path() {
  if (own_module_path_buffer.text[0] == 0) {
    if (platform::module_file_name(own_module_path_buffer.text, own_module_path_buffer.capacity) ==
        0) {
      platform::abort_process();
    }
  }
  return own_module_path_buffer.text;
}

bool needs_quoting(const char16_t* argument) {
  // An empty argument is quoted too: written as nothing, the child would never receive it.
  if (argument[0] == 0) return true;
  for (const char16_t* unit = quoting_set; *unit != 0; ++unit) {
    if (contains(argument, *unit)) return true;
  }
  return false;
}

// Backslashes are literal to the splitter except in a run that ends at a double quote, where each
// pair stands for one backslash; so only runs before a quote (the argument's own or the closing
// one) are doubled.
void append_quoted_argument(const char16_t* argument) {
  wide_append_char(child_command_line, u'"');
  const char16_t* at = argument;
  for (;;) {
    size_t backslashes = 0;
    while (at[backslashes] == u'\\') ++backslashes;
    char16_t next = at[backslashes];
    if (next == 0) {
      append_backslashes(2 * backslashes);
      break;
    }
    if (next == u'"') {
      append_backslashes(2 * backslashes + 1);
    } else {
      append_backslashes(backslashes);
    }
    wide_append_char(child_command_line, next);
    at += backslashes + 1;
  }
  wide_append_char(child_command_line, u'"');
}

void join_child_arguments(char16_t** arguments, int count) {
  child_command_line.text[0] = 0;
  for (int i = 0; i < count; ++i) {
    if (i > 0) wide_append_char(child_command_line, u' ');
    const char16_t* argument = arguments[i];
    if (argument == nullptr) platform::abort_process();
    if (needs_quoting(argument)) {
      append_quoted_argument(argument);
    } else {
      wide_append(child_command_line, argument);
    }
  }
}

void build_child_command_line() {
  int count = 0;
  char16_t** arguments = platform::command_line_arguments(&count);
  // Without the vector there is nothing faithful to pass on; like the other unrecoverable
  // conditions here, that ends the process. The vector is never released.
  if (arguments == nullptr) platform::abort_process();
  child_command_line.text[0] = 0;
  const char16_t* module_path = own_module_path();
  if (count > 0) arguments[0] = const_cast<char16_t*>(module_path);
  join_child_arguments(arguments, count);
}
