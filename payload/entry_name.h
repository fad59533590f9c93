// The one rule for payload entry names, shared by the packer that writes them, its lister and the
// launcher that turns them into paths. Portable: plain code over a UTF-16 string, no allocation.
#pragma once

// True when `name` (zero-terminated UTF-16, "\" between components) can only ever name a file
// below the directory it is appended to, as a plain Windows path: 1 to 1023 units; no empty, "."
// or ".." component (so no root prefix and no climbing out); no component longer than 255 units;
// none of < > : " / | ? * or a control character (U+0001-U+001F; so no drive prefix and no
// alternate stream); no component ending in a dot or a space, which Windows would strip; and no
// component that Windows opens as a device (CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0-COM9,
// LPT0-LPT9, COM and LPT with a superscript 1, 2 or 3), also with an extension ("nul.txt"); and
// no component starting with ".skorva-" in any letter case, the launcher's temporary names.
bool entry_name_is_valid(const char16_t* name);
