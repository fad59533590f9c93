// How the launcher ends on a failure. There is no recovery: every report ends the process, either
// here or (report_system_error) in its caller at once. A windowed launcher that has no standard
// handle for the line's stream shows the line (without its line break) in a message box instead.
#pragma once

#include <cstdint>

// The message and a newline on standard output, then exit status 2.
[[noreturn]] void fatal_error(const char* message);
// "message ([Error code] system text)" and a newline on standard error. The caller exits with 2.
void report_system_error(const char* message, uint32_t code);
// "Error, couldn't runtime expand spec '<template>'." on standard error, then abort().
[[noreturn]] void report_template_failure(const char16_t* template_text);
// "Error, failed to open '<path>' for writing." on standard error, then exit status 2.
[[noreturn]] void report_open_failure(const char16_t* path);
// "Error, another program holds '<path>'; nothing already on disk is lost, and the next start
// repairs it once that program lets go." on standard error, then exit status 2.
[[noreturn]] void report_held_file(const char16_t* path);
// "Error, couldn't launch child '<path>': its path is too long for Windows to start it; a shorter
// target template avoids this." on standard error, then exit status 2.
[[noreturn]] void report_child_path_too_long(const char16_t* path);
