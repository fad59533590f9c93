// A small window that tells the user of a windowed product what a long first start (or repair)
// is doing: the product's name and icon, and a bar. Part of the platform seam (types.h). The window
// lives on a thread of its own, and its libraries are loaded there, only when it is opened: a
// launcher that never opens it maps no window code at all.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace platform {

// Opens the window, titled `title`, with its bar at 0. False when none can be shown: no visible
// desktop (a service), or the window libraries missing or refusing; nothing is left open then.
bool progress_window_open(const char16_t* title);
// Moves the bar to `permille` (0-1000) of its length.
void progress_window_update(uint32_t permille);
// Closes the window and ends its thread before returning.
void progress_window_close();

}  // namespace platform
