// The launcher's entry point (msvcrt's wide start-up, -municode): the launch context is built
// here, from the arguments and this image's product data, and the run takes it from there.
#include "launcher/image_product.h"
#include "launcher/run.h"

static_assert(sizeof(wchar_t) == 2, "the entry point receives UTF-16 arguments");

namespace {
// The run's context and working storage: static, as their buffers are too large for the stack
// (the child's command line alone is 64 KiB).
LaunchContext context;
RunWork work;
}  // namespace

extern "C" int wmain(int, wchar_t** argv, wchar_t**) {
  context.argv0 = reinterpret_cast<const char16_t*>(argv[0]);
  read_own_product_data(context.product);
  return static_cast<int>(run_launcher(context, work));
}
