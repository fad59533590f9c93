// The progress window of a windowed product: shown while a first start or a repair decodes and
// writes for long enough that a user would otherwise think nothing is happening.
#pragma once

#include <cstdint>

#include "common/product.h"

// How long the decoding runs unseen, and how long it must still have to go, before the window
// opens: a start that ends sooner never shows it.
inline constexpr uint64_t unpack_window_delay_ms = 500;

// What the window's stage keeps while it runs: static storage, empty at process start.
struct UnpackWindow {
  const char16_t* title;  // the product's name
  bool started;           // the first progress came, at start_ms
  uint64_t start_ms;
  bool open;
  bool given_up;      // the window could not open, or the start was near its end: not tried again
  uint32_t permille;  // where the bar is
};
extern UnpackWindow unpack_window;

// Follows the unpacking (it sets unpack_progress) when this product may show the window: a
// windowed program whose product data does not turn the window off. The window bears the
// product's name.
void follow_unpacking_in_window(const ProductParameters& product);
// The unpack_progress hook: opens the window once the decoding has run for the delay with at
// least as long again to go at its rate so far, then moves its bar.
void unpack_window_progress(uint64_t done, uint64_t total);
// Closes the window if it opened; the child starts after it.
void close_unpack_window();
