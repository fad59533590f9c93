#!/usr/bin/env python3
"""Icon inputs as people have them, for the Windows tests: OUT/app.ico with 16 and 32 pixel
bitmap images and 48 and 256 pixel PNG images, OUT/logo.png, one square image of 1024 pixels,
and OUT/own.manifest, a manifest of one's own that asks for highestAvailable.
Usage: make_icons.py OUT"""
import os
import struct
import sys
import zlib


def pixel(x, y, size):
    """A disc on a transparent ground, so that every size shows something."""
    centre = (size - 1) / 2
    inside = (x - centre) ** 2 + (y - centre) ** 2 <= (size / 2.2) ** 2
    return (40 + 200 * x // size, 90, 200 - 150 * y // size, 255) if inside else (0, 0, 0, 0)


def png(size):
    rows = b"".join(b"\0" + bytes(v for x in range(size) for v in pixel(x, y, size))
                    for y in range(size))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data)))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def bitmap(size):
    """BITMAPINFOHEADER (height twice: colour and mask), 32-bit BGRA rows bottom-up, AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes((b, g, r, a)) for y in reversed(range(size)) for x in range(size)
                      for (r, g, b, a) in [pixel(x, y, size)])
    mask_row = ((size + 31) // 32) * 4
    return header + colour + b"\0" * (mask_row * size)


def icon_file(images):
    """images: (size, bits, bytes) in order."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, bits, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, bits, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, _, data in images)


MANIFEST = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">
  <assemblyIdentity type="win32" name="Skorva.Tests.OwnManifest" version="3.0.0.0"/>
  <trustInfo xmlns="urn:schemas-microsoft-com:asm.v3">
    <security>
      <requestedPrivileges>
        <requestedExecutionLevel level="highestAvailable" uiAccess="false"/>
      </requestedPrivileges>
    </security>
  </trustInfo>
</assembly>
"""


def main(out):
    os.makedirs(out, exist_ok=True)
    ico = icon_file([(16, 32, bitmap(16)), (32, 32, bitmap(32)), (48, 32, png(48)),
                     (256, 32, png(256))])
    with open(os.path.join(out, "app.ico"), "wb") as f:
        f.write(ico)
    with open(os.path.join(out, "logo.png"), "wb") as f:
        f.write(png(1024))
    with open(os.path.join(out, "own.manifest"), "w") as f:
        f.write(MANIFEST)


if __name__ == "__main__":
    main(sys.argv[1])
