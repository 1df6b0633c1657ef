#!/usr/bin/env python3
"""Writes the C++ source of the public key the product archive's signature must verify with.

  product_key.py PUBLIC.pem OUT.cpp   the key of that file (an ECDSA P-256 public key, PEM)
  product_key.py - OUT.cpp            no key: the setup does not check the archive's origin
  product_key.py PUBLIC.pem --hex     the bytes the built program carries (id, then point), in hex

Only a public key is accepted: a private key given by mistake stops the build, unprinted.
"""
import base64, hashlib, re, sys

# The DER of a P-256 SubjectPublicKeyInfo, up to its uncompressed point's x and y.
P256_PREFIX = bytes.fromhex("3059301306072a8648ce3d020106082a8648ce3d03010703420004")


def point_of(pem_path):
    text = open(pem_path, encoding="ascii", errors="replace").read()
    m = re.fullmatch(r"\s*-----BEGIN PUBLIC KEY-----\s*([A-Za-z0-9+/=\s]+?)\s*-----END PUBLIC KEY-----\s*", text)
    if not m:
        sys.exit(f"{pem_path}: not a PEM public key (one \"BEGIN PUBLIC KEY\" block and nothing else)")
    der = base64.b64decode("".join(m.group(1).split()), validate=True)
    if len(der) != len(P256_PREFIX) + 64 or not der.startswith(P256_PREFIX):
        sys.exit(f"{pem_path}: not an ECDSA P-256 public key")
    point = der[len(P256_PREFIX):]
    # y² = x³ - 3x + b (mod p): a point off the curve would refuse every archive.
    p = 2**256 - 2**224 + 2**192 + 2**96 - 1
    b = 0x5AC635D8AA3A93E7B3EBBD55769886BC651D06B0CC53B0F63BCE3C3E27D2604B
    x, y = int.from_bytes(point[:32], "big"), int.from_bytes(point[32:], "big")
    if x >= p or y >= p or (y * y - (x * x * x - 3 * x + b)) % p:
        sys.exit(f"{pem_path}: not a point of the P-256 curve")
    return point


def literal(data):
    return '"' + "".join(f"\\x{b:02x}" for b in data) + '"'


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source, out = sys.argv[1:]
    if out == "--hex":
        point = point_of(source)
        print((hashlib.sha256(point).digest()[:8] + point).hex())
        return
    if source == "-":
        body = "extern const ProductKey kProductKey{};\n"
    else:
        point = point_of(source)
        key_id = hashlib.sha256(point).digest()[:8]
        # One array, id then point: what scripts/release looks for in a built exe.
        body = (f"const char kKey[] = {literal(key_id + point)};\n"
                "extern const ProductKey kProductKey{std::string_view(kKey, 8), std::string_view(kKey + 8, 64)};\n")
    code = f'#include "core/product_key.h"\n\nnamespace krv {{\n\n{body}\n}}  // namespace krv\n'
    try:
        if open(out).read() == code:
            return
    except OSError:
        pass
    open(out, "w").write(code)


if __name__ == "__main__":
    main()
