// Reading and writing the process environment, which every child started later inherits.
#pragma once

#include <cstdint>

// A heap copy of the variable's value, or nullptr when it is unset, empty, longer than 32767
// units, or cannot be read or copied. The copy belongs to the caller.
char16_t* env_read_wide(const char16_t* name);
char16_t* env_read(const char* name);
// Sets the variable, or deletes it when value is null. Returns the system's success flag.
bool env_write(const char* name, const char16_t* value);
