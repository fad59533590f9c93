// The child's command line, made from the launcher's own. Portable: the system is reached only
// through platform::.
#include "child/command_line.h"

#include "common/own_process.h"
#include "common/product.h"
#include "platform/child_process.h"
#include "platform/output.h"
#include "target_dir/keywords.h"

namespace {
// One fixed argument on its way into the command line. Scratch: it holds nothing between calls,
// and 64 KiB do not belong on the stack.
CommandLine fixed_argument;

// Characters that make the system's splitter treat an argument as more than one (space, tab) or
// eat its quotes (the double quote); line feed and vertical tab, blanks to a splitter that goes by
// isspace(), are quoted as well.
constexpr char16_t quoting_set[] = u" \t\n\v\"";

bool contains(const char16_t* text, char16_t unit) {
  for (; *text != 0; ++text) {
    if (*text == unit) return true;
  }
  return false;
}

void append_backslashes(CommandLine& command_line, size_t count) {
  for (size_t i = 0; i < count; ++i) wide_append_char(command_line, u'\\');
}
}  // namespace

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
void append_quoted_argument(CommandLine& command_line, const char16_t* argument) {
  wide_append_char(command_line, u'"');
  const char16_t* at = argument;
  for (;;) {
    size_t backslashes = 0;
    while (at[backslashes] == u'\\') ++backslashes;
    char16_t next = at[backslashes];
    if (next == 0) {
      append_backslashes(command_line, 2 * backslashes);
      break;
    }
    if (next == u'"') {
      append_backslashes(command_line, 2 * backslashes + 1);
    } else {
      append_backslashes(command_line, backslashes);
    }
    wide_append_char(command_line, next);
    at += backslashes + 1;
  }
  wide_append_char(command_line, u'"');
}

const char16_t* after_element_zero(const char16_t* command_line) {
  const char16_t* at = command_line;
  if (*at == u'"') {
    ++at;
    while (*at != 0 && *at != u'"') ++at;
    if (*at == u'"') ++at;
    return at;
  }
  while (*at != 0 && *at != u' ' && *at != u'\t') ++at;
  return at;
}

void expand_fixed_argument(const char16_t* text, const char16_t* target_directory,
                           CommandLine& argument) {
  constexpr size_t name_length = sizeof fixed_argument_keyword - 1;
  argument.text[0] = 0;
  for (const char16_t* at = text; *at != 0;) {
    // The name is tested only after the "{", and the "}" only after the whole name matched, so
    // nothing past the text's terminator is read.
    if (at[0] == u'{' && matches_ignoring_ascii_case(at + 1, name_length, fixed_argument_keyword) &&
        at[1 + name_length] == u'}') {
      wide_append(argument, target_directory);
      at += name_length + 2;
    } else {
      wide_append_char(argument, *at);
      ++at;
    }
  }
}

void build_child_command_line(const ProductParameters& product, const char16_t* target_directory,
                              CommandLine& command_line) {
  const char16_t* rest = after_element_zero(platform::process_command_line());
  command_line.text[0] = 0;
  const char16_t* module_path = own_module_path();
  if (module_path == nullptr) platform::abort_process();  // element 0 must name the launcher
  // What follows element 0 is passed on character for character. When it was glued to a quoted
  // element 0 ("C:\a.exe"x), it stays glued to element 0, which is then quoted too, so that the
  // splitter ends it at the same place; behind a fixed argument it gets a space instead, since
  // the argument's closing quote would join the two.
  bool rest_is_glued = *rest != 0 && *rest != u' ' && *rest != u'\t';
  if (needs_quoting(module_path) || (rest_is_glued && product.fixed_argument_count == 0)) {
    append_quoted_argument(command_line, module_path);
  } else {
    wide_append(command_line, module_path);
  }
  const char16_t* text = product.fixed_arguments;
  for (uint32_t i = 0; i < product.fixed_argument_count; ++i) {
    expand_fixed_argument(text, target_directory, fixed_argument);
    wide_append_char(command_line, u' ');
    if (needs_quoting(fixed_argument.text)) {
      append_quoted_argument(command_line, fixed_argument.text);
    } else {
      wide_append(command_line, fixed_argument.text);
    }
    text += wide_length(text) + 1;
  }
  if (rest_is_glued && product.fixed_argument_count > 0) wide_append_char(command_line, u' ');
  wide_append(command_line, rest);
}
