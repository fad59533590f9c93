// The launcher's entry point (msvcrt's wide start-up, -municode).
#include "launcher/run.h"

static_assert(sizeof(wchar_t) == 2, "the entry point receives UTF-16 arguments");

extern "C" int wmain(int, wchar_t** argv, wchar_t**) {
  return static_cast<int>(run_launcher(reinterpret_cast<const char16_t*>(argv[0])));
}
