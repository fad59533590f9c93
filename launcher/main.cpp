// The launcher's entry point (msvcrt's wide start-up, -municode): the launch context is built
// here, from the arguments and this image's product data, and the run takes it from there.
#include "common/failure.h"
#include "launcher/image_product.h"
#include "launcher/run.h"

static_assert(sizeof(wchar_t) == 2, "the entry point receives UTF-16 arguments");

namespace {
// The run's context and working storage: static, as their buffers are too large for the stack
// (the child's command line alone is 64 KiB).
LaunchContext context;
RunWork work;
}  // namespace

// The one place where a failure ends the process: whichever stage failed, its report and the
// process's end follow from the failure alone.
extern "C" int wmain(int, wchar_t** argv, wchar_t**) {
  context.argv0 = reinterpret_cast<const char16_t*>(argv[0]);
  uint32_t exit_status = 0;
  Failure failure = read_own_product_data(context.product);
  if (!failed(failure)) failure = run_launcher(context, work, &exit_status);
  if (failed(failure)) end_with_failure(failure);
  return static_cast<int>(exit_status);
}
