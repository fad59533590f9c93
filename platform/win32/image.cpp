#include "platform/image.h"

#include <cstring>

#include "platform/win32/win32.h"

namespace platform {

const unsigned char* own_image_section(const char (&name)[8], uint64_t* size) {
  // The loader mapped the headers with the image; the section table there is the one it used.
  auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    if (std::memcmp(section->Name, name, IMAGE_SIZEOF_SHORT_NAME) != 0) continue;
    *size = section->Misc.VirtualSize;
    return base + section->VirtualAddress;
  }
  return nullptr;
}

}  // namespace platform
