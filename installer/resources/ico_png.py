#!/usr/bin/env python3
"""Rewrites the large images of an .ico as PNG (Windows reads PNG entries from Vista on), so they
weigh a fraction of their 32-bit bitmaps in the exe; the small ones stay bitmaps, which every
icon reader knows. Every PNG is written with the row filter that packs it smallest: the same
pixels, some kilobytes less in the exe. Standard library only.

  ico_png.py FILE.ico [--from N]   images of N px and more (default 48) become PNG, in place
"""
import argparse, struct, sys, zlib

PNG_MAGIC = b"\x89PNG\r\n\x1a\n"


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def unfilter(raw, width, height):
    """The RGBA rows of a PNG's inflated data, its row filters undone."""
    stride = width * 4
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - 4] if x >= 4 else 0
            b, c = prev[x], (prev[x - 4] if x >= 4 else 0)
            line[x] = (line[x] + predict(kind, a, b, c)) & 0xFF
        rows.append(bytes(line))
        prev = line
    return rows


def predict(kind, a, b, c):
    if kind == 0:
        return 0
    if kind == 1:
        return a
    if kind == 2:
        return b
    if kind == 3:
        return (a + b) >> 1
    if kind == 4:
        pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
        return a if pa <= pb and pa <= pc else (b if pb <= pc else c)
    raise ValueError(f"PNG row filter {kind}")


def filtered(rows, kind):
    out, prev = bytearray(), bytes(len(rows[0]))
    for row in rows:
        out.append(kind)
        for x in range(len(row)):
            a = row[x - 4] if x >= 4 else 0
            out.append((row[x] - predict(kind, a, prev[x], prev[x - 4] if x >= 4 else 0)) & 0xFF)
        prev = row
    return bytes(out)


def rgba_png(width, height, rows):
    """The smallest of the five one-filter encodings."""
    idat = min((zlib.compress(filtered(rows, kind), 9) for kind in range(5)), key=len)
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return PNG_MAGIC + png_chunk(b"IHDR", ihdr) + png_chunk(b"IDAT", idat) + png_chunk(b"IEND", b"")


def repack_png(png):
    """An 8-bit RGBA PNG written again smallest; any other kind is kept as it is."""
    at, ihdr, idat = 8, None, b""
    while at < len(png):
        (n,) = struct.unpack_from(">I", png, at)
        kind, data = png[at + 4:at + 8], png[at + 8:at + 8 + n]
        if kind == b"IHDR":
            ihdr = data
        elif kind == b"IDAT":
            idat += data
        at += 12 + n
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", ihdr)
    if depth != 8 or colour != 6 or interlace != 0:
        return png
    smaller = rgba_png(width, height, unfilter(zlib.decompress(idat), width, height))
    return smaller if len(smaller) < len(png) else png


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
    rows = []
    for y in range(height - 1, -1, -1):  # bitmaps are stored bottom-up
        row = pixels[y * stride:(y + 1) * stride]
        rows.append(bytes(v for x in range(0, stride, 4) for v in (row[x + 2], row[x + 1], row[x], row[x + 3])))
    return rgba_png(width, height, rows)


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
        if image.startswith(PNG_MAGIC):
            image = repack_png(image)
        elif (w or 256) >= args.smallest:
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
