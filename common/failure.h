// A run's failure as a value. A stage that cannot go on returns what went wrong, with the path or
// the system's answer that its line names, and leaves nothing of its own working: the decoding
// thread stopped, a temporary file deleted, a held file waited out. The failure travels up to the
// entry point, which reports it and ends the process in one place (end_with_failure). Below it
// only bound and invariant checks end the process, through abort() and without a word: the bound
// rule of fixed buffers (common/wide_buffer.h and the long path form; a file's path past 4095
// units meets it), an inherited process id that is no number, and a launcher that cannot read its
// own module path for the child's command line.
#pragma once

#include <cstdint>

enum class FailureKind : uint8_t {
  none,  // no failure: the run goes on
  // A line of its own on standard output, exit status 2.
  register_handler_failed,
  header_missing,
  out_of_memory,
  decode_failed,
  // "message ([Error code] system text)" on standard error, exit status 2.
  unpack_write_failed,
  launch_failed,
  // A line naming `path` on standard error: the template, then abort(); the others, exit status 2.
  template_failed,
  open_failed,
  held_file,
  child_path_too_long,
  // A bound that the run's own buffers set was passed (a damaged entry's name, a target directory
  // made too long by its absolute form): abort() without a message.
  bound_passed,
};

struct [[nodiscard]] Failure {
  FailureKind kind = FailureKind::none;
  // The template or file that the line names; it points into storage that lives until the
  // report (the product, the launch context, or the unpacking's own path buffer).
  const char16_t* path = nullptr;
  uint32_t system_code = 0;  // the system's answer that the line shows
};

inline bool failed(const Failure& failure) { return failure.kind != FailureKind::none; }

// Reports the failure by its kind's row of the failure table (its message, stream and shape) and
// ends the process as the row says: exit status 2 or abort(). A windowed launcher that has no
// standard handle for the line's stream shows the line (without its line break) in a message box
// instead.
[[noreturn]] void end_with_failure(const Failure& failure);
