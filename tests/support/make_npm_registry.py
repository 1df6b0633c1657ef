#!/usr/bin/env python3
"""Files of a one-package npm registry, for https_server.py to serve over the test CA.

  make_npm_registry.py <folder> <base url>

writes <folder>/krv-tiny.json (the package's metadata, its tarball at <base url>) and
<folder>/krv-tiny-1.0.0.tgz. The server serves them with these routes (given at its start, since
the base url holds its port; it reads the files at each request):
  --route /krv-tiny=<folder>/krv-tiny.json
  --route /krv-tiny/-/krv-tiny-1.0.0.tgz=<folder>/krv-tiny-1.0.0.tgz
A component that depends on "krv-tiny": "1.0.0" with "registry=<base url>/" in its .npmrc
installs it from there.
"""
import base64
import hashlib
import io
import json
import os
import sys
import tarfile

NAME, VERSION = "krv-tiny", "1.0.0"


def tarball():
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w:gz", format=tarfile.USTAR_FORMAT) as t:
        for name, text in (("package/package.json", json.dumps({"name": NAME, "version": VERSION})),
                           ("package/index.js", "module.exports = 'krv';\n")):
            data = text.encode()
            info = tarfile.TarInfo(name)
            info.size, info.mtime, info.mode = len(data), 1700000000, 0o644
            t.addfile(info, io.BytesIO(data))
    return out.getvalue()


def main():
    folder, base = sys.argv[1], sys.argv[2].rstrip("/")
    os.makedirs(folder, exist_ok=True)
    tgz = tarball()
    tgz_name = "%s-%s.tgz" % (NAME, VERSION)
    with open(os.path.join(folder, tgz_name), "wb") as f:
        f.write(tgz)
    meta = {
        "name": NAME,
        "dist-tags": {"latest": VERSION},
        "versions": {VERSION: {
            "name": NAME, "version": VERSION,
            "dist": {
                "tarball": "%s/%s/-/%s" % (base, NAME, tgz_name),
                "shasum": hashlib.sha1(tgz).hexdigest(),
                "integrity": "sha512-" + base64.b64encode(hashlib.sha512(tgz).digest()).decode(),
            },
        }},
    }
    with open(os.path.join(folder, NAME + ".json"), "w") as f:
        json.dump(meta, f)


if __name__ == "__main__":
    main()
