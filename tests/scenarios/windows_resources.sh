#!/usr/bin/env bash
# The built setup executable carries its icon (groups 2 and 32512, sharing the images of krv.ico), a
# French version block 1.7.6.0 and a manifest: invoker's rights, Windows 7 to 11, scaled per monitor
# (PerMonitorV2, then PerMonitor on Windows 10 1607, system-aware before).
set -euo pipefail
[ "${KRV_TARGET:-}" = windows ] || exit 77
: "${KRV_SOURCE_DIR:?}" "${KRV_BUILD_DIR:?}"
exe="$KRV_BUILD_DIR/KRVStageForgeSetup.exe"
[ -f "$exe" ] || { echo "missing $exe" >&2; exit 1; }

PYTHONPATH="$KRV_SOURCE_DIR/tests/support" python3 - "$exe" "$KRV_SOURCE_DIR/installer/resources/krv.ico" <<'PY'
import sys
import xml.etree.ElementTree as ET
from pe_resources import (RT_GROUP_ICON, RT_ICON, RT_MANIFEST, RT_VERSION, icon_groups, ico_file_images, image_size,
                          resources, version_info)

exe, ico = sys.argv[1:]
res = resources(exe)
failures = []
def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)

# Icons: both groups hold exactly the images of our .ico, 16 to 256 px, each image the size it claims.
groups = icon_groups(res)
ours = ico_file_images(ico)
sizes = [16, 24, 32, 48, 64, 128, 256]
check(sorted(groups) == [2, 32512], f"icon groups {sorted(groups)} are 2 and 32512")
for gid in (2, 32512):
    images = groups.get(gid, [])
    check(sorted(images) == sorted(ours), f"group {gid} holds the images of krv.ico")
    check(sorted(w for w, *_ in images) == sizes, f"group {gid} sizes {sorted(w for w, *_ in images)}")
    check(all((w, h) == real for w, h, _, _, real in images), f"group {gid}: every image is the size its entry says")
    check(all(bits == 32 for _, _, bits, _, _ in images), f"group {gid}: every image has 32 bits per pixel")
# The two groups share one set of images: each image is stored once.
icon_count = sum(1 for rtype, *_ in res if rtype == RT_ICON)
check(icon_count == len(ours), f"{icon_count} icon images stored for the {len(ours)} of krv.ico")
# From 48 px on the images are PNG (what keeps the exe under its size goal), below that bitmaps.
stored = sorted((image_size(blob)[0], blob[:8] == b"\x89PNG\r\n\x1a\n") for rtype, _, _, blob in res if rtype == RT_ICON)
check(stored == [(w, w >= 48) for w in sizes], f"PNG from 48 px on: {stored}")

# Version block: one, in French, with the fixed and the text versions alike.
versions = [(lang, blob) for rtype, _, lang, blob in res if rtype == RT_VERSION]
check(len(versions) == 1, f"one version resource ({len(versions)})")
lang, blob = versions[0]
check(lang == 0x040C, f"version resource language {lang:#06x}")
info = version_info(blob)
check(info["file"] == (1, 7, 6, 0) and info["product"] == (1, 7, 6, 0), f"fixed versions {info['file']} {info['product']}")
check(list(info["strings"]) == ["040C04B0"], f"string tables {list(info['strings'])}")
check(info["translations"] == [(0x040C, 1200)], f"translations {info['translations']}")
strings = info["strings"].get("040C04B0", {})
expected = {
    "FileVersion": "1.7.6.0",
    "ProductVersion": "1.7.6.0",
    "ProductName": "KRV Stage Forge",
    "FileDescription": "Installation de KRV Stage Forge",
    "OriginalFilename": "KRVStageForgeSetup.exe",
}
for name, text in expected.items():
    check(strings.get(name) == text, f"{name} = {strings.get(name)!r}")
for name in ("CompanyName", "LegalCopyright"):
    check(bool(strings.get(name)), f"{name} = {strings.get(name)!r}")
# A non-ASCII character survives the trip from the UTF-8 source.
check("©" in strings.get("LegalCopyright", "") and "réservés" in strings.get("LegalCopyright", ""),
      "LegalCopyright decoded from UTF-8")

# Manifest: exactly one (a toolchain's default one would compete), id 1.
manifests = [(name, blob) for rtype, name, _, blob in res if rtype == RT_MANIFEST]
check([name for name, _ in manifests] == [1], f"one manifest, id 1 ({[n for n, _ in manifests]})")
text = manifests[0][1].decode("utf-8") if manifests else ""
root = ET.fromstring(text.encode("utf-8"))
levels = [(e.get("level"), e.get("uiAccess")) for e in root.iter("{urn:schemas-microsoft-com:asm.v3}requestedExecutionLevel")]
check(levels == [("asInvoker", "false")], f"requested execution level {levels}")
os_ids = {e.get("Id").lower() for e in root.iter("{urn:schemas-microsoft-com:compatibility.v1}supportedOS")}
check(os_ids == {
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # Windows 7
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # Windows 8
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # Windows 8.1
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # Windows 10 and 11
}, f"supported systems {sorted(os_ids)}")
# Windows reads them only as children of the application's windowsSettings.
v3 = "{urn:schemas-microsoft-com:asm.v3}"
placed = root.findall(f"{v3}application/{v3}windowsSettings")
settings = {e.tag.split("}")[-1]: (e.tag.split("}")[0][1:], (e.text or "").strip()) for w in placed for e in w}
check(settings.get("dpiAwareness") == ("http://schemas.microsoft.com/SMI/2016/WindowsSettings", "PerMonitorV2, PerMonitor"),
      f"DPI awareness {settings.get('dpiAwareness')}")
check(settings.get("dpiAware") == ("http://schemas.microsoft.com/SMI/2005/WindowsSettings", "true"),
      f"DPI awareness before Windows 10 {settings.get('dpiAware')}")
check(len(placed) == 1 and len(list(placed[0])) == 2, "one windowsSettings, holding these two alone")

sys.exit(1 if failures else 0)
PY
