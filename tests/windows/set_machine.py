#!/usr/bin/env python3
"""Copies a PE image with another machine in its file header: set_machine.py SOURCE TARGET MACHINE
(MACHINE in hexadecimal). The copy is still a program image to the packer, but not one that this
system can start."""
import sys

source, target, machine = sys.argv[1], sys.argv[2], int(sys.argv[3], 16)
image = bytearray(open(source, "rb").read())
pe_header = int.from_bytes(image[0x3C:0x40], "little")
if image[pe_header:pe_header + 4] != b"PE\0\0":
    sys.exit(f"{source}: no PE header")
image[pe_header + 4:pe_header + 6] = machine.to_bytes(2, "little")
with open(target, "wb") as out:
    out.write(image)
