// The cheapest product a launcher can start: it ends at once with status 0, or first sleeps for
// BENCH_CHILD_SLEEP_MS milliseconds (so that a parent can look at the processes while they live).
#include <windows.h>

extern "C" int wmain(int, wchar_t**) {
  wchar_t value[16];
  DWORD length = GetEnvironmentVariableW(L"BENCH_CHILD_SLEEP_MS", value, 16);
  if (length > 0 && length < 16) {
    DWORD milliseconds = 0;
    for (const wchar_t* digit = value; *digit >= L'0' && *digit <= L'9'; ++digit) {
      milliseconds = milliseconds * 10 + (*digit - L'0');
    }
    Sleep(milliseconds);
  }
  return 0;
}
