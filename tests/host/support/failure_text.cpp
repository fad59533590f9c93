/*
 * Renders a failure as text by appending the optional parts to the kind's name. A kind
 * launch_failed with path C:\a and system code 5 becomes: launch_failed 'C:\a' [5].
 */
#include "support/failure_text.h"

#include "fake/fake.h"

namespace {
const char* kind_name(FailureKind kind) {
  // Without a default label, compilers can warn when a new kind is not named here.
  switch (kind) {
    case FailureKind::none: return "none";
    case FailureKind::register_handler_failed: return "register_handler_failed";
    case FailureKind::header_missing: return "header_missing";
    case FailureKind::out_of_memory: return "out_of_memory";
    case FailureKind::decode_failed: return "decode_failed";
    case FailureKind::unpack_write_failed: return "unpack_write_failed";
    case FailureKind::launch_failed: return "launch_failed";
    case FailureKind::template_failed: return "template_failed";
    case FailureKind::open_failed: return "open_failed";
    case FailureKind::held_file: return "held_file";
    case FailureKind::child_path_too_long: return "child_path_too_long";
    case FailureKind::bound_passed: return "bound_passed";
  }
  // Reached only by a value that has no case above, so the text is still well formed.
  return "unknown kind";
}
}  // namespace

std::string failure_text(const Failure& failure) {
  std::string text = kind_name(failure.kind);
  if (failure.path != nullptr) text += " '" + fake::utf8(failure.path) + "'";
  // Code 0 counts as no answer from the system and is left out.
  if (failure.system_code != 0) text += " [" + std::to_string(failure.system_code) + "]";
  return text;
}
