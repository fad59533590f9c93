/*
 * Shows a progress window for an unpacking that proves slow, driven by the unpacking's own
 * progress calls. The state moves one way, from the first call's time stamp to either an open
 * window or a final refusal, so at most one attempt is made to open it.
 */
#include "launcher/unpack_window.h"

#include "payload/unpack.h"
#include "platform/output.h"
#include "platform/progress_window.h"
#include "platform/system.h"

UnpackWindow unpack_window;

void follow_unpacking_in_window(const ProductParameters& product) {
  if (platform::is_windowed_program() && !product.no_progress_window) {
    unpack_window.title = product.product;
    unpack_progress = unpack_window_progress;
  }
}

void unpack_window_progress(uint64_t done, uint64_t total) {
  UnpackWindow& window = unpack_window;
  if (window.given_up || total == 0) return;
  uint64_t now = platform::tick_count_milliseconds();
  if (!window.started) {
    window.started = true;
    window.start_ms = now;
  }
  // With 100 of 300 done after 600 ms, 200 * 600 = 120000 is not below 500 * 100 = 50000, so the
  // window opens; with 200 done, 60000 is below 100000 and it is given up.
  if (!window.open) {
    uint64_t elapsed = now - window.start_ms;
    if (elapsed < unpack_window_delay_ms) return;
    // At the rate so far, what is left takes less than the delay: the window would only flash.
    if (done >= total || static_cast<double>(total - done) * static_cast<double>(elapsed) <
                             static_cast<double>(unpack_window_delay_ms) * static_cast<double>(done)) {
      window.given_up = true;
      return;
    }
    if (!platform::progress_window_open(window.title)) {
      window.given_up = true;
      return;
    }
    window.open = true;
    window.permille = 0;
  }
  uint32_t permille = static_cast<uint32_t>(done >= total ? 1000 : done * 1000 / total);
  if (permille != window.permille) {
    platform::progress_window_update(permille);
    window.permille = permille;
  }
}

void close_unpack_window() {
  if (!unpack_window.open) return;
  platform::progress_window_close();
  unpack_window.open = false;
}
