// The child's command line: the launcher's module path as element 0, the product's fixed
// arguments, then the launcher's own command line after its element 0, exactly as it was given.
#pragma once

#include "common/product.h"
#include "common/wide_buffer.h"

// The longest command line the system takes: 32767 units and the terminator.
using CommandLine = WideBuffer<32768>;

bool needs_quoting(const char16_t* argument);
// Appends the argument in double quotes, escaped so that CommandLineToArgvW gives it back.
void append_quoted_argument(CommandLine& command_line, const char16_t* argument);
// Where element 0 of a command line ends, by the system's rule: a quoted element 0 ends at the
// next double quote (after it), any other at the first space or tab.
const char16_t* after_element_zero(const char16_t* command_line);
// One fixed argument's text into `argument`, with {TARGET_DIR} (any letter case) replaced by the
// target directory. Any other text, braces included, is copied as it stands.
void expand_fixed_argument(const char16_t* text, const char16_t* target_directory,
                           CommandLine& argument);
// The child's whole command line into `command_line`, with the product's fixed arguments;
// target_directory stands for {TARGET_DIR} in them.
void build_child_command_line(const ProductParameters& product, const char16_t* target_directory,
                              CommandLine& command_line);
