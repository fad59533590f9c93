/*
 * Retries for a file operation that failed: the error code decides whether waiting can help, and
 * the caller's counter picks the next wait.
 */
#include "common/held_file.h"

#include "platform/system.h"

namespace {

// Doubling from 10 ms, at most 500 ms at a time: 2130 ms in all over nine waits.
constexpr uint32_t waits_in_milliseconds[] = {10, 20, 40, 80, 160, 320, 500, 500, 500};
constexpr uint32_t wait_count = sizeof waits_in_milliseconds / sizeof waits_in_milliseconds[0];

}  // namespace

bool may_be_held_by_another_program(uint32_t error) {
  return error == held_file::sharing_violation || error == held_file::lock_violation ||
         error == held_file::access_denied;
}

bool wait_for_holder(HeldFileRetry& retry, uint32_t error) {
  // Tested before the count indexes the table: after nine waits it equals wait_count, so a tenth
  // failure returns false without sleeping.
  if (!may_be_held_by_another_program(error) || retry.waits_done >= wait_count) return false;
  platform::sleep_milliseconds(waits_in_milliseconds[retry.waits_done++]);
  return true;
}

bool is_still_held(uint32_t error) {
  return error == held_file::sharing_violation || error == held_file::lock_violation;
}
