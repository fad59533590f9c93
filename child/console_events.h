// Console control events: the running child gets a grace period, then is terminated.
#pragma once

#include <cstdint>

constexpr uint32_t console_grace_milliseconds = 5000;

// Returns 0 (FALSE) for every event, so the event always goes on to the next handler.
int console_control_handler(uint32_t event);
