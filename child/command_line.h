// The child's command line: the launcher's module path as element 0, the product's fixed
// arguments, then the launcher's own command line after its element 0, exactly as it was given.
#pragma once

#include "common/wide_buffer.h"

extern WideBuffer<32768> child_command_line;
// The launcher's module path used as element 0; filled on first use and kept for the run.
extern WideBuffer<4096> own_module_path_buffer;
// One fixed argument with {TARGET_DIR} (any letter case) replaced by the target directory.
extern WideBuffer<32768> fixed_argument;

const char16_t* own_module_path();
bool needs_quoting(const char16_t* argument);
// Appends the argument in double quotes, escaped so that CommandLineToArgvW gives it back.
void append_quoted_argument(const char16_t* argument);
// Where element 0 of a command line ends, by the system's rule: a quoted element 0 ends at the
// next double quote (after it), any other at the first space or tab.
const char16_t* after_element_zero(const char16_t* command_line);
// Fills fixed_argument from one fixed argument's text. Any other text, braces included, is
// copied as it stands.
void expand_fixed_argument(const char16_t* text);
void build_child_command_line();
