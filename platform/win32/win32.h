// Only Win32-specific code lives in platform/win32: each function makes the documented call with
// the documented flags, so it reads side by side with the system's documentation.
#pragma once

#include <windows.h>

static_assert(sizeof(wchar_t) == 2, "UTF-16 code units cross the seam as wchar_t");

inline const wchar_t* wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
inline wchar_t* wide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }
