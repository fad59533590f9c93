// Short waits for a file that another program holds for a moment: a scanner opens each new file
// as soon as it is closed, and a product may still be running from an earlier start. Opening a
// file, replacing it or starting a program from it is tried again, for about two seconds in all
// with growing waits, while the system answers with a sharing violation, a lock violation or
// access denied (what a scanner's open, or a file pending deletion, gives); any other answer is
// final at once.
//
//   HeldFileRetry retry = {};
//   while (!attempt()) {
//     if (!wait_for_holder(retry, platform::last_error())) { return the failure }
//   }
#pragma once

#include <cstdint>

namespace held_file {
inline constexpr uint32_t access_denied = 5;       // ERROR_ACCESS_DENIED
inline constexpr uint32_t sharing_violation = 32;  // ERROR_SHARING_VIOLATION
inline constexpr uint32_t lock_violation = 33;     // ERROR_LOCK_VIOLATION
}  // namespace held_file

struct HeldFileRetry {
  uint32_t waits_done;  // zero before the first failed attempt
};

bool may_be_held_by_another_program(uint32_t error);
// After a failed attempt that gave `error`: when another program may be holding the file and the
// time is not up, waits (through the platform's sleep) and returns true, to try again; otherwise
// returns false at once, and the caller reports the failure.
bool wait_for_holder(HeldFileRetry& retry, uint32_t error);

// Whether `error`, the last answer after the waits, says that another program still holds the
// file: its failure then names the file as held. Access denied, which a read-only file or a
// folder's permissions give as well, does not: the caller reports it as it always has.
bool is_still_held(uint32_t error);
