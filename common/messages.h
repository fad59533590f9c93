// Every message the launcher writes, exactly as it writes it; the failure table in
// common/failure.cpp says which failure writes which, where and how.
#pragma once

namespace messages {
// Plain lines, on standard output; puts adds the newline.
inline constexpr char register_handler_failed[] = "Error, failed to register signal handler.";
inline constexpr char header_missing[] = "Error, couldn't find attached data header.";
inline constexpr char out_of_memory[] = "Error, couldn't allocate memory.";
inline constexpr char decode_failed[] = "Error, couldn't decode attached data.";
// System error lines, on standard error, in "%s ([Error %ld] %s)\n".
inline constexpr char unpack_write_failed[] = "Error, couldn't unpack file to target path.";
inline constexpr char launch_failed[] = "Error, couldn't launch child";
// Path lines, on standard error, with the template or the path in place of the %ls.
inline constexpr char template_failed_before[] = "Error, couldn't runtime expand spec '";
inline constexpr char template_failed_after[] = "'.\n";
inline constexpr char open_failed_before[] = "Error, failed to open '";
inline constexpr char open_failed_after[] = "' for writing.\n";
inline constexpr char held_file_before[] = "Error, another program holds '";
inline constexpr char held_file_after[] =
    "'; nothing already on disk is lost, and the next start repairs it once that program lets "
    "go.\n";
inline constexpr char child_path_too_long_before[] = "Error, couldn't launch child '";
inline constexpr char child_path_too_long_after[] =
    "': its path is too long for Windows to start it; a shorter target template avoids this.\n";
// Last field of a system error line when the system has no text for the code.
inline constexpr char no_system_text[] = "no description of this error code";
}  // namespace messages
