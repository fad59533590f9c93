// The seam between the launcher's portable core and the operating system.
//
// The core (common/, launcher/, target_dir/, payload/, child/) reaches the system only through the
// functions declared in the headers of this folder (output.h, text.h, environment.h, system.h,
// files.h, image.h, child_process.h). platform/win32 implements them with the Win32 calls, flags
// and parameters that the launcher is documented to make; fake/ implements them over an
// in-memory machine for host tests. The build picks one backend; callers never #ifdef.
//
// Strings are UTF-16 (char16_t), capacities are in code units and include the terminator.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

using Handle = void*;  // a kernel object handle; nullptr means "none"

}  // namespace platform
