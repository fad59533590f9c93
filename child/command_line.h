// The child's command line: the launcher's own arguments, element 0 replaced by its module path,
// each element quoted so that CommandLineToArgvW gives it back.
#pragma once

#include "launcher/wide_buffer.h"

extern WideBuffer<32768> child_command_line;
// The launcher's module path used as element 0; filled on first use and kept for the run.
extern WideBuffer<4096> own_module_path_buffer;

const char16_t* own_module_path();
bool needs_quoting(const char16_t* argument);
void append_quoted_argument(const char16_t* argument);
// Joins arguments[0..count) into child_command_line with single spaces.
void join_child_arguments(char16_t** arguments, int count);
void build_child_command_line();
