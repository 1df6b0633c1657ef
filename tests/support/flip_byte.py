#!/usr/bin/env python3
"""flip_byte.py <file> <offset>: inverts the byte at offset in place (a change made after signing)."""
import sys

path, offset = sys.argv[1], int(sys.argv[2], 0)
with open(path, "r+b") as f:
    f.seek(offset)
    byte = f.read(1)
    if len(byte) != 1:
        sys.exit(f"{path} has no byte at {offset}")
    f.seek(offset)
    f.write(bytes([byte[0] ^ 0xFF]))
