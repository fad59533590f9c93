// The launcher's entry point (msvcrt's wide start-up, -municode), and the product's parameters as
// skorva-pack wrote them into this image.
#include "launcher/image_product.h"
#include "launcher/run.h"

static_assert(sizeof(wchar_t) == 2, "the entry point receives UTF-16 arguments");

const ProductParameters& product_parameters() {
  // Read once, on the main thread, at the first use (the target template).
  static ProductParameters parameters;
  static bool read = false;
  if (!read) {
    read_own_product_data(parameters);
    read = true;
  }
  return parameters;
}

extern "C" int wmain(int, wchar_t** argv, wchar_t**) {
  return static_cast<int>(run_launcher(reinterpret_cast<const char16_t*>(argv[0])));
}
