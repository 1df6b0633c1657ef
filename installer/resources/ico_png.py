#!/usr/bin/env python3
"""Rewrites the large images of an .ico as PNG (Windows reads PNG entries from Vista on), so they
weigh a fraction of their 32-bit bitmaps in the exe; the small ones stay bitmaps, which every
icon reader knows. Standard library only.

  ico_png.py FILE.ico [--from N]   images of N px and more (default 48) become PNG, in place
"""
import argparse, struct, sys, zlib

PNG_MAGIC = b"\x89PNG\r\n\x1a\n"


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def bitmap_to_png(dib):
    """A 32-bit icon bitmap (BITMAPINFOHEADER, bottom-up BGRA rows, then the AND mask) as PNG RGBA."""
    header, width, height2, planes, bits, compression = struct.unpack_from("<IiiHHI", dib, 0)
    height = height2 // 2
    if bits != 32 or compression != 0 or header < 40:
        raise ValueError(f"{width} px image: {bits} bits, compression {compression}: not a plain 32-bit bitmap")
    stride = width * 4
    pixels = dib[header:header + stride * height]
    if len(pixels) != stride * height:
        raise ValueError(f"{width} px image: pixel rows cut short")
    raw = bytearray()
    for y in range(height - 1, -1, -1):  # bitmaps are stored bottom-up
        row = pixels[y * stride:(y + 1) * stride]
        raw.append(0)  # PNG filter: none
        for x in range(0, stride, 4):
            b, g, r, a = row[x:x + 4]
            raw += bytes((r, g, b, a))
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return PNG_MAGIC + png_chunk(b"IHDR", ihdr) + png_chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + png_chunk(b"IEND", b"")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("ico")
    ap.add_argument("--from", dest="smallest", type=int, default=48)
    args = ap.parse_args()
    data = open(args.ico, "rb").read()
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    if reserved != 0 or kind != 1:
        sys.exit(f"{args.ico} is not an icon file")
    entries, images = [], []
    for i in range(count):
        w, h, colours, res, planes, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        image = data[offset:offset + size]
        if (w or 256) >= args.smallest and not image.startswith(PNG_MAGIC):
            image = bitmap_to_png(image)
        entries.append((w, h, colours, res, planes, bits))
        images.append(image)
    out = bytearray(struct.pack("<HHH", 0, 1, count))
    offset = 6 + 16 * count
    for entry, image in zip(entries, images):
        out += struct.pack("<BBBBHHII", *entry, len(image), offset)
        offset += len(image)
    for image in images:
        out += image
    open(args.ico, "wb").write(bytes(out))
    print(f"{args.ico}: {len(data)} -> {len(out)} bytes")


if __name__ == "__main__":
    main()
