#!/usr/bin/env python3
"""Builds a product archive laid out as the server serves it: one top folder holding
"KRV Stage Forge.exe", server/ and agent/ with a package.json each.

  make_product.py OUT.zip [--app FILE] [--no-app] [--deps registry|local] [--fail-npm [server|agent]]

--app FILE      the program to ship as "KRV Stage Forge.exe" (default: a small shell script
                that runs on Linux and records that it was started)
--deps registry components depend on a real package of the npm registry (is-number)
--deps local    components depend on a local tarball shipped beside package.json (npm without network)
--fail-npm [C]  component C's dependency (server when not named) cannot be resolved, so npm install fails
--payload-mb N  adds N MiB of incompressible data in resources/ (for benchmarks)
--small-files N adds N small text files in resources/ (for benchmarks)
"""
import argparse, io, json, os, tarfile, zipfile

TOP = "krv-stage-forge-1.5.1/"

LINUX_APP = """#!/bin/sh
# Demo product: records its start, and shows itself when there is a display.
dir=$(cd "$(dirname "$0")" && pwd)
date > "$dir/lance.txt"
if [ -n "$DISPLAY" ] && command -v xmessage >/dev/null; then
  exec xmessage -center "KRV Stage Forge est lancé depuis $dir"
fi
"""


def local_tarball(name):
    buf = io.BytesIO()
    with tarfile.open(fileobj=buf, mode="w:gz") as t:
        for path, text in ((f"package/package.json", json.dumps({"name": name, "version": "1.0.0", "main": "index.js"})),
                           ("package/index.js", "module.exports = 'ok';\n")):
            data = text.encode()
            info = tarfile.TarInfo(path)
            info.size = len(data)
            t.addfile(info, io.BytesIO(data))
    return buf.getvalue()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--app")
    ap.add_argument("--no-app", action="store_true")
    ap.add_argument("--deps", choices=["registry", "local"], default="registry")
    ap.add_argument("--fail-npm", nargs="?", const="server", choices=["server", "agent"])
    ap.add_argument("--payload-mb", type=int, default=0)
    ap.add_argument("--small-files", type=int, default=0)
    a = ap.parse_args()

    with zipfile.ZipFile(a.out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(TOP, "")
        if not a.no_app:
            info = zipfile.ZipInfo(TOP + "KRV Stage Forge.exe")
            info.external_attr = 0o755 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, open(a.app, "rb").read() if a.app else LINUX_APP)
        for comp in ("server", "agent"):
            deps = {}
            if a.fail_npm == comp:
                deps["krv-missing-dep"] = "file:does-not-exist-1.0.0.tgz"
            elif a.deps == "registry":
                deps["is-number"] = "7.0.0"
            else:
                tgz = f"{comp}-dep-1.0.0.tgz"
                z.writestr(TOP + comp + "/" + tgz, local_tarball(comp + "-dep"))
                deps[comp + "-dep"] = "file:" + tgz
            z.writestr(TOP + comp + "/package.json",
                       json.dumps({"name": "krv-" + comp, "version": "1.5.1", "private": True, "dependencies": deps}, indent=2))
            z.writestr(TOP + comp + "/index.js", f"console.log('KRV Stage Forge {comp}');\n")
        for i in range(a.payload_mb):
            z.writestr(TOP + f"resources/pack-{i:03}.bin", os.urandom(1 << 20))
        for i in range(a.small_files):
            z.writestr(TOP + f"resources/texts/{i // 100:02}/t{i:05}.txt", f"texte {i}\n" * (i % 40 + 1))


if __name__ == "__main__":
    main()
