#!/usr/bin/env python3
"""Writes the zip archives the reader and unzip tests read, at test time.

Usage:
  make_zips.py OUT_DIR                          every test archive, and the trees they hold
  make_zips.py --node-tree DIR SMALL_FILES BIG_MB
                                                a folder shaped like the portable Node.js one

Python's zipfile writes any name (hostile ones included); Info-ZIP's zip writes the archives
other tools make. Content is generated from fixed seeds, so every run writes the same bytes.
"""
import io
import os
import random
import shutil
import struct
import subprocess
import sys
import zipfile
import zlib

NODE_TOP = "node-v22.20.0-win-x64"


def text_blob(rng, size):
    words = ["const", "require", "module", "exports", "function", "return", "npm", "node", "=>", "{", "}",
             "await", "async", "if", "else", "path", "join", "'use strict';", "\n", "  "]
    out = []
    n = 0
    while n < size:
        w = rng.choice(words)
        out.append(w)
        n += len(w) + 1
    return (" ".join(out))[:size].encode()


def binary_blob(rng, size):
    # Half noise, half repeats: compresses like an executable, not like text or random bytes.
    chunks = []
    n = 0
    while n < size:
        k = min(4096, size - n)
        if rng.random() < 0.5:
            chunks.append(rng.randbytes(k))
        else:
            chunks.append(bytes([rng.randrange(256)]) * (k // 2) + rng.randbytes(k - k // 2))
        n += k
    return b"".join(chunks)


def write_file(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def node_tree(root, small_files, big_mb, seed=22):
    """A folder laid out like node-v22.20.0-win-x64: node.exe, the npm scripts, npm's many small files."""
    rng = random.Random(seed)
    top = os.path.join(root, NODE_TOP)
    write_file(os.path.join(top, "node.exe"), binary_blob(rng, big_mb * 1024 * 1024 * 3 // 4 or 300_000))
    write_file(os.path.join(top, "node_etw_provider.man"), binary_blob(rng, big_mb * 1024 * 1024 // 8 or 40_000))
    for name in ("npm", "npm.cmd", "npx", "npx.cmd", "corepack", "corepack.cmd", "nodevars.bat",
                 "install_tools.bat", "LICENSE", "README.md", "CHANGELOG.md"):
        write_file(os.path.join(top, name), text_blob(rng, rng.randrange(200, 60_000)))
    npm = os.path.join(top, "node_modules", "npm")
    write_file(os.path.join(npm, "bin", "npm-cli.js"), b"#!/usr/bin/env node\nrequire('../lib/cli.js')(process)\n")
    write_file(os.path.join(npm, "package.json"), b'{"name":"npm","version":"10.9.3"}\n')
    made = 0
    pkg = 0
    while made < small_files:
        base = os.path.join(npm, "node_modules", "pkg-%03d" % pkg)
        write_file(os.path.join(base, "package.json"), b'{"name":"pkg-%03d"}\n' % pkg)
        made += 1
        for k in range(rng.randrange(3, 25)):
            sub = rng.choice(["lib", "lib/internal", "dist", "", "docs"])
            write_file(os.path.join(base, sub, "f%02d.js" % k), text_blob(rng, rng.randrange(0, 9000)))
            made += 1
        pkg += 1
    os.makedirs(os.path.join(npm, "node_modules", "empty-folder"), exist_ok=True)
    return top


def source_tree(root):
    """Small mixed tree for the Info-ZIP archives: text, binary, empty file, empty folder, accents."""
    rng = random.Random(7)
    write_file(os.path.join(root, "top", "readme.txt"), text_blob(rng, 3000))
    write_file(os.path.join(root, "top", "bin", "tool.exe"), binary_blob(rng, 150_000))
    write_file(os.path.join(root, "top", "bin", "noise.dat"), rng.randbytes(20_000))
    write_file(os.path.join(root, "top", "empty.txt"), b"")
    write_file(os.path.join(root, "top", "données", "élément.json"), '{"é":"à"}\n'.encode())
    os.makedirs(os.path.join(root, "top", "vide"), exist_ok=True)


def zip_tree(zf, root, compress_type, force_zip64=False):
    """Adds root's content to zf with names relative to root, folders included."""
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames.sort()
        rel = os.path.relpath(dirpath, root).replace(os.sep, "/")
        if rel != ".":
            zf.writestr(zipfile.ZipInfo(rel + "/"), b"")
        for name in sorted(filenames):
            arc = (name if rel == "." else rel + "/" + name)
            info = zipfile.ZipInfo(arc)
            info.compress_type = compress_type
            with open(os.path.join(dirpath, name), "rb") as src, zf.open(info, "w", force_zip64=force_zip64) as dst:
                shutil.copyfileobj(src, dst)


def write_zip(path, entries, compression=zipfile.ZIP_DEFLATED):
    """entries: (name, data) pairs written in order; data None makes a folder entry as stored."""
    with zipfile.ZipFile(path, "w", compression) as zf:
        for name, data in entries:
            info = zipfile.ZipInfo(name)
            info.compress_type = compression
            info.external_attr = 0o644 << 16
            zf.writestr(info, data if data is not None else b"")


class Unseekable(io.RawIOBase):
    """A write-only stream without seek: zipfile then writes data descriptors."""

    def __init__(self, f):
        self.f = f

    def writable(self):
        return True

    def write(self, b):
        return self.f.write(b)


def local_data_offset(data, header_offset):
    name_len, extra_len = struct.unpack_from("<HH", data, header_offset + 26)
    return header_offset + 30 + name_len + extra_len


def craft_zip64(path, files):
    """Every size and offset in zip64 form: saturated central fields, zip64 extras, zip64 end record."""
    out = bytearray()
    central = bytearray()
    for name, payload in files:
        raw = zlib.compressobj(9, zlib.DEFLATED, -15)
        comp = raw.compress(payload) + raw.flush()
        crc = zlib.crc32(payload)
        name_b = name.encode()
        offset = len(out)
        local_extra = struct.pack("<HHQQ", 1, 16, len(payload), len(comp))
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 45, 0, 8, 0, 0x21, crc, 0xFFFFFFFF, 0xFFFFFFFF,
                           len(name_b), len(local_extra)) + name_b + local_extra + comp
        extra = struct.pack("<HHQQQ", 1, 24, len(payload), len(comp), offset)
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 45, 45, 0, 8, 0, 0x21, crc, 0xFFFFFFFF,
                               0xFFFFFFFF, len(name_b), len(extra), 0, 0, 0, 0o644 << 16, 0xFFFFFFFF)
        central += name_b + extra
    dir_offset = len(out)
    out += central
    end64 = len(out)
    out += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, len(files), len(files), len(central), dir_offset)
    out += struct.pack("<IIQI", 0x07064B50, 0, end64, 1)
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0)
    with open(path, "wb") as f:
        f.write(out)
    with zipfile.ZipFile(path) as check:  # the crafted layout must satisfy another reader too
        assert check.testzip() is None
        assert [i.file_size for i in check.infolist()] == [len(p) for _, p in files]


def patch_central(data, name, field_offset, fmt, value):
    """Rewrites one fixed field of name's central header (field_offset from the signature)."""
    with zipfile.ZipFile(io.BytesIO(bytes(data))) as zf:
        info = zf.getinfo(name)
    end = data.rfind(b"PK\x05\x06")
    dir_offset = struct.unpack_from("<I", data, end + 16)[0]
    at = dir_offset
    while True:
        assert data[at:at + 4] == b"PK\x01\x02"
        n, m, k = struct.unpack_from("<HHH", data, at + 28)
        if data[at + 46:at + 46 + n] == name.encode():
            struct.pack_into(fmt, data, at + field_offset, value)
            return info
        at += 46 + n + m + k


def infozip(args, cwd):
    subprocess.run(["zip", "-q", "-X"] + args, cwd=cwd, check=True)


def all_fixtures(out):
    if os.path.exists(out):
        shutil.rmtree(out)
    os.makedirs(out)
    j = lambda *p: os.path.join(out, *p)

    # The worked example of extraction with one element stripped, and a few more names.
    write_zip(j("worked.zip"), [
        (NODE_TOP + "/", None),
        (NODE_TOP + "/node.exe", b"node binary"),
        (NODE_TOP + "/node_modules/npm/bin/npm-cli.js", b"npm cli"),
        ("top/sub/", None),
        ("readme.txt", b"readme"),
        ("top/a/../b.txt", b"b content"),
        ("top/../x.txt", b"x content"),
        ("../../x.txt", b"escape"),
        ("top/notes..txt", b"notes"),
    ])

    # Step layouts; each name says where the first written file sits.
    write_zip(j("steps_file_first.zip"), [("top/f%03d.txt" % i, b"%d" % i) for i in range(81)])
    write_zip(j("steps_top_folder.zip"), [("top/", None)] + [("top/f%03d.txt" % i, b"%d" % i) for i in range(1, 101)])
    gaps = [("top/", None)]
    for i in range(1, 130):
        if i == 40:
            gaps.append(("top/d/", None))
        elif i == 80:
            gaps.append(("top/bad..name", b"skipped"))
        else:
            gaps.append(("top/f%03d.txt" % i, b"%d" % i))
    write_zip(j("steps_gaps.zip"), gaps)
    write_zip(j("steps_few.zip"), [("top/f%02d.txt" % i, b"%d" % i) for i in range(39)])
    write_zip(j("empty.zip"), [])

    # Names from every zip-slip shape; only ok/fine.txt is plainly meant to land.
    hostile = ["../evil1", "../../evil2", "a/../../evil3", "/tmp/krv-zipslip-abs", "\\evil5", "C:evil6",
               "C:\\evil7", "C:/evil8", "\\\\host\\share\\evil9", "//host/share/evil10", "..\\evil11",
               "a\\..\\..\\evil12", "top/../../evil13", "./../evil14", "top/..\\..\\evil15", "...",
               "CON", "aux.txt", "dir/NUL", "com1.log", "LPT9", "Con .txt", "nul.", "file.txt:stream",
               "dir/x:y", "COM\u00b9", "lpt\u00b3.txt", "CONIN$", "conout$.log", "CLOCK$", "what?.txt", "a<b",
               "tab\there", "ok/fine.txt"]
    write_zip(j("hostile.zip"), [(n, b"hostile " + n.encode()) for n in hostile])

    # A NUL inside a name, which zipfile would cut off: written with a stand-in byte, then patched
    # in the local and the central header alike. Cut at the NUL, the name is the file before it.
    nul_name = b"top/agent/package.json\x00.txt"
    buf = io.BytesIO()
    write_zip(buf, [("top/agent/package.json", b'{"name":"agent"}'),
                    (nul_name.replace(b"\x00", b"#").decode(), b"overwritten")])
    data = buf.getvalue()
    assert data.count(nul_name.replace(b"\x00", b"#")) == 2
    with open(j("nul_name.zip"), "wb") as f:
        f.write(data.replace(nul_name.replace(b"\x00", b"#"), nul_name))

    # Backslashes and a leading slash.
    write_zip(j("separators.zip"), [("top\\a\\b.txt", b"backslash"), ("/top/x", b"rooted")])

    # Damaged data: one byte flipped in the middle of a deflated entry, between two good ones.
    rng = random.Random(3)
    buf = io.BytesIO()
    write_zip(buf, [("top/first.txt", b"first"), ("top/big.txt", text_blob(rng, 300_000)), ("top/last.txt", b"last")])
    data = bytearray(buf.getvalue())
    with zipfile.ZipFile(io.BytesIO(bytes(data))) as zf:
        big = zf.getinfo("top/big.txt")
    data[local_data_offset(data, big.header_offset) + big.compress_size // 2] ^= 0x55
    with open(j("corrupt.zip"), "wb") as f:
        f.write(data)

    # Stored data whose CRC-32 in the directory is wrong.
    buf = io.BytesIO()
    write_zip(buf, [("top/ok.txt", b"fine"), ("top/crc.txt", b"stored bytes")], zipfile.ZIP_STORED)
    data = bytearray(buf.getvalue())
    info = patch_central(data, "top/crc.txt", 16, "<I", 0)
    assert info.CRC != 0
    with open(j("bad_crc.zip"), "wb") as f:
        f.write(data)

    # An entry that says it is encrypted (flag bit 0 in both headers).
    buf = io.BytesIO()
    write_zip(buf, [("top/plain.txt", b"plain"), ("top/secret.txt", b"secret")])
    data = bytearray(buf.getvalue())
    info = patch_central(data, "top/secret.txt", 8, "<H", 1)
    struct.pack_into("<H", data, info.header_offset + 6, 1)
    with open(j("encrypted.zip"), "wb") as f:
        f.write(data)

    # Methods we do not read.
    with zipfile.ZipFile(j("bzip2.zip"), "w") as zf:
        zf.writestr("top/ok.txt", b"ok", zipfile.ZIP_DEFLATED)
        zf.writestr("top/b.txt", b"bzip2 " * 100, zipfile.ZIP_BZIP2)

    # A folder known only by its attributes, and a Windows-made folder.
    with zipfile.ZipFile(j("folder_attrs.zip"), "w") as zf:
        unix_dir = zipfile.ZipInfo("top/unixdir")
        unix_dir.create_system = 3
        unix_dir.external_attr = (0o40755 << 16)
        zf.writestr(unix_dir, b"")
        dos_dir = zipfile.ZipInfo("top/dosdir")
        dos_dir.create_system = 0
        dos_dir.external_attr = 0x10
        zf.writestr(dos_dir, b"")
        exe = zipfile.ZipInfo("top/file")
        exe.create_system = 3
        exe.external_attr = (0o100755 << 16)
        zf.writestr(exe, b"file")

    # Trees that go in, and archives of them made several ways.
    source_tree(j("src"))
    with zipfile.ZipFile(j("py_deflated.zip"), "w") as zf:
        zip_tree(zf, j("src"), zipfile.ZIP_DEFLATED)
    with zipfile.ZipFile(j("py_comment.zip"), "w") as zf:
        zip_tree(zf, j("src"), zipfile.ZIP_DEFLATED)
        zf.comment = "Archive de test — commentaire é".encode()
    with open(j("py_comment.zip"), "ab") as f:  # bytes after the comment, as some tools leave
        f.write(b"\0" * 7)
    with zipfile.ZipFile(j("py_stored.zip"), "w") as zf:
        zip_tree(zf, j("src"), zipfile.ZIP_STORED)
    with zipfile.ZipFile(j("py_zip64.zip"), "w") as zf:
        zip_tree(zf, j("src"), zipfile.ZIP_DEFLATED, force_zip64=True)
    with open(j("py_descriptors.zip"), "wb") as f, zipfile.ZipFile(Unseekable(f), "w") as zf:
        zip_tree(zf, j("src"), zipfile.ZIP_DEFLATED)
    infozip(["-r", j("infozip.zip"), "top"], cwd=j("src"))
    infozip(["-r", "-0", j("infozip_stored.zip"), "top"], cwd=j("src"))
    streamed = subprocess.run(["zip", "-q", "-X", "-r", "-", "top"], cwd=j("src"), stdout=subprocess.PIPE, check=True)
    with open(j("infozip_stream.zip"), "wb") as f:  # written to a pipe: data descriptors
        f.write(streamed.stdout)
    craft_zip64(j("crafted_zip64.zip"), [("top/a.txt", b"zip64 a" * 1000), ("top/b/c.txt", b"c"), ("top/e.txt", b"")])

    node_tree(j("node-src"), small_files=600, big_mb=0)
    infozip(["-r", j("node.zip"), NODE_TOP], cwd=j("node-src"))

    # More than 65535 entries: the entry count lives in the zip64 end record.
    with zipfile.ZipFile(j("many.zip"), "w", zipfile.ZIP_STORED) as zf:
        for i in range(65537):
            zf.writestr("m/%05d" % i, b"")

    with open(j("not_a_zip.zip"), "wb") as f:
        f.write(b"This is not a zip archive, just text.\n" * 20)


def main(argv):
    if len(argv) == 5 and argv[1] == "--node-tree":
        print(node_tree(argv[2], int(argv[3]), int(argv[4])))
    elif len(argv) == 2:
        all_fixtures(argv[1])
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
