/*
 * Walks the line once with a single index: the program name is taken first under its own simpler
 * rule, then the other arguments are built unit by unit. Quoting state starts afresh for each
 * argument, so a quoted part may begin in the middle of one, and the quotes that toggle it are
 * dropped.
 */
#include "support/argv_splitter.h"

namespace {
bool is_blank(char16_t unit) { return unit == u' ' || unit == u'\t'; }
}  // namespace

std::vector<std::u16string> split_command_line(const std::u16string& line) {
  std::vector<std::u16string> arguments;
  size_t at = 0;
  const size_t end = line.size();

  // The program name knows no escapes: a quoted name ends at the next quote, whatever follows it.
  std::u16string program;
  if (at < end && line[at] == u'"') {
    ++at;
    while (at < end && line[at] != u'"') program += line[at++];
    if (at < end) ++at;
  } else {
    while (at < end && !is_blank(line[at])) program += line[at++];
  }
  arguments.push_back(program);

  for (;;) {
    while (at < end && is_blank(line[at])) ++at;
    if (at == end) break;
    std::u16string argument;
    bool quoted = false;
    while (at < end) {
      char16_t unit = line[at];
      if (unit == u'\\') {
        size_t backslashes = 0;
        while (at < end && line[at] == u'\\') ++backslashes, ++at;
        if (at < end && line[at] == u'"') {
          argument.append(backslashes / 2, u'\\');
          // Three backslashes and a quote give one backslash and a literal quote. With two, the
          // quote stays unread, so the next pass toggles quoting.
          if (backslashes % 2 == 1) {
            argument += u'"';
            ++at;
          }
        } else {
          argument.append(backslashes, u'\\');
        }
      } else if (unit == u'"') {
        // Quoting stays on after the pair: "a""b c" is the single argument a"b c.
        if (quoted && at + 1 < end && line[at + 1] == u'"') {
          argument += u'"';
          at += 2;
        } else {
          quoted = !quoted;
          ++at;
        }
      } else if (is_blank(unit) && !quoted) {
        break;
      } else {
        argument += unit;
        ++at;
      }
    }
    // Pushed even when empty, so a bare "" still counts as an argument.
    arguments.push_back(argument);
  }
  return arguments;
}
