#!/usr/bin/env python3
"""Turns a file into a C++ source holding it deflated (zlib), returned whole by krv::NAME().

  embed_deflated.py IN OUT NAME

The page is the largest text the program carries: deflated it takes a third of the room.
"""
import sys
import zlib

src, out, name = sys.argv[1:4]
data = open(src, "rb").read()
packed = zlib.compress(data, 9)
rows = ",".join(str(b) for b in packed)
open(out, "w").write(f"""#include <string>
#include <zlib.h>
namespace krv {{
static const unsigned char kPacked[] = {{{rows}}};
std::string {name}() {{
    std::string text({len(data)}, '\\0');
    uLongf size = {len(data)};
    if (uncompress(reinterpret_cast<Bytef*>(text.data()), &size, kPacked, sizeof kPacked) != Z_OK) return {{}};
    return text;
}}
}}  // namespace krv
""")
