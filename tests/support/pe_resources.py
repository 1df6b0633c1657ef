"""Reads the resources of a Windows PE file (standard library only).

`resources(path)` lists every resource leaf; `icon_groups` and `version_info` decode the two
structured kinds the setup program carries. Every offset is checked against the file, so a damaged
executable raises PeError instead of yielding nonsense.
"""
import hashlib
import struct

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


class PeError(Exception):
    pass


def _unpack(fmt, data, offset):
    size = struct.calcsize(fmt)
    if offset < 0 or offset + size > len(data):
        raise PeError(f"read of {size} bytes at {offset} past the end ({len(data)})")
    return struct.unpack_from(fmt, data, offset)


def _sections(data):
    (e_lfanew,) = _unpack("<I", data, 0x3C)
    if data[:2] != b"MZ" or data[e_lfanew:e_lfanew + 4] != b"PE\0\0":
        raise PeError("not a PE file")
    coff = e_lfanew + 4
    _machine, count, _, _, _, opt_size, _ = _unpack("<HHIIIHH", data, coff)
    opt = coff + 20
    (magic,) = _unpack("<H", data, opt)
    # Data directories follow the standard and Windows-specific fields: 96 bytes (PE32) or 112 (PE32+).
    dirs = opt + {0x10B: 96, 0x20B: 112}.get(magic, -1)
    if dirs < opt:
        raise PeError(f"unknown optional header magic {magic:#x}")
    (ndirs,) = _unpack("<I", data, dirs - 4)
    if ndirs <= 2:
        raise PeError("no resource directory entry")
    res_rva, res_size = _unpack("<II", data, dirs + 2 * 8)
    sections = []
    for i in range(count):
        name, vsize, va, rawsize, rawptr = _unpack("<8sIIII", data, opt + opt_size + 40 * i)
        sections.append((va, max(vsize, rawsize), rawptr, rawsize))
    return res_rva, res_size, sections


def _file_offset(sections, rva, size):
    for va, vsize, rawptr, rawsize in sections:
        if va <= rva and rva + size <= va + min(vsize, rawsize):
            return rawptr + (rva - va)
    raise PeError(f"RVA {rva:#x}+{size} lies in no section")


def resources(path):
    """Every resource as (type, name, language, bytes); ids are ints, names are str."""
    with open(path, "rb") as f:
        data = f.read()
    res_rva, res_size, sections = _sections(data)
    if res_rva == 0:
        return []
    base = _file_offset(sections, res_rva, res_size)

    def name_of(entry_name):
        if entry_name & 0x80000000:
            at = base + (entry_name & 0x7FFFFFFF)
            (length,) = _unpack("<H", data, at)
            return data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
        return entry_name

    def entries(offset):
        _, _, _, _, named, ids = _unpack("<IIHHHH", data, base + offset)
        for i in range(named + ids):
            entry_name, target = _unpack("<II", data, base + offset + 16 + 8 * i)
            yield name_of(entry_name), target

    out = []
    for rtype, t in entries(0):
        for rname, n in entries(t & 0x7FFFFFFF):
            for lang, leaf in entries(n & 0x7FFFFFFF):
                if leaf & 0x80000000:
                    raise PeError("resource tree deeper than three levels")
                rva, size, _, _ = _unpack("<IIII", data, base + leaf)
                at = _file_offset(sections, rva, size)
                out.append((rtype, rname, lang, data[at:at + size]))
    return out


def image_size(image):
    """(width, height) read from an icon image itself: PNG header or DIB header (height halved: XOR + AND mask)."""
    if image[:8] == b"\x89PNG\r\n\x1a\n":
        return _unpack(">II", image, 16)
    _, width, height = _unpack("<Iii", image, 0)
    return width, height // 2


def icon_groups(res):
    """{group id: [(width, height, bit count, sha256 of the image)]} with the images looked up by id."""
    icons = {name: blob for rtype, name, _, blob in res if rtype == RT_ICON}
    groups = {}
    for rtype, name, _, blob in res:
        if rtype != RT_GROUP_ICON:
            continue
        _, kind, count = _unpack("<HHH", blob, 0)
        if kind != 1:
            raise PeError(f"icon group {name} has type {kind}")
        images = []
        for i in range(count):
            w, h, _, _, _, bits, size, icon_id = _unpack("<BBBBHHIH", blob, 6 + 14 * i)
            image = icons.get(icon_id)
            if image is None or len(image) != size:
                raise PeError(f"icon group {name}: image {icon_id} missing or of the wrong size")
            images.append((w or 256, h or 256, bits, hashlib.sha256(image).hexdigest(), image_size(image)))
        groups[name] = images
    return groups


def ico_file_images(path):
    """The images of an .ico file, in the form icon_groups gives them."""
    with open(path, "rb") as f:
        data = f.read()
    _, kind, count = _unpack("<HHH", data, 0)
    if kind != 1:
        raise PeError(f"{path} is not an icon file")
    images = []
    for i in range(count):
        w, h, _, _, _, bits, size, offset = _unpack("<BBBBHHII", data, 6 + 16 * i)
        image = data[offset:offset + size]
        images.append((w or 256, h or 256, bits, hashlib.sha256(image).hexdigest(), image_size(image)))
    return images


def _version_node(blob, at):
    """One VS_VERSIONINFO node: (key, value, children, end)."""
    length, value_length, kind = _unpack("<HHH", blob, at)
    end = at + length
    if length < 6 or end > len(blob):
        raise PeError(f"version node at {at} of length {length}")
    k = at + 6
    while _unpack("<H", blob, k)[0] != 0:
        k += 2
    key = blob[at + 6:k].decode("utf-16-le")
    v = (k + 2 + 3) & ~3
    # Text values count UTF-16 units, binary values bytes.
    value_bytes = value_length * 2 if kind == 1 else value_length
    value = blob[v:v + value_bytes]
    if kind == 1:
        value = value.decode("utf-16-le").rstrip("\0")
    children = []
    c = (v + value_bytes + 3) & ~3
    while c < end:
        child = _version_node(blob, c)
        children.append(child)
        c = (child[3] + 3) & ~3
    return key, value, children, end


def version_info(blob):
    """{'file': (a, b, c, d), 'product': (...), 'strings': {table key: {name: text}}, 'translations': [(lang, cp)]}"""
    key, fixed, children, _ = _version_node(blob, 0)
    if key != "VS_VERSION_INFO" or len(fixed) != 52:
        raise PeError("not a version resource")
    sig, _, fms, fls, pms, pls = _unpack("<IIIIII", fixed, 0)
    if sig != 0xFEEF04BD:
        raise PeError("bad VS_FIXEDFILEINFO signature")
    split = lambda ms, ls: (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
    info = {"file": split(fms, fls), "product": split(pms, pls), "strings": {}, "translations": []}
    for ckey, _, sub, _ in children:
        if ckey == "StringFileInfo":
            for table, _, strings, _ in sub:
                info["strings"][table] = {name: text for name, text, _, _ in strings}
        elif ckey == "VarFileInfo":
            for var, value, _, _ in sub:
                if var == "Translation":
                    info["translations"] += [_unpack("<HH", value, i) for i in range(0, len(value), 4)]
    return info
