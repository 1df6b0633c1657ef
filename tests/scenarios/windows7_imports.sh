#!/usr/bin/env bash
# The product must load on Windows 7 SP1: a single import that Windows 7 lacks stops the loader
# before main runs, with a system dialog. Checks the import tables of the product and of the
# program that carries the whole window code, against the libraries and functions that came
# after Windows 7 and that our toolchain or code could plausibly pull in.
set -euo pipefail
[ "${KRV_TARGET:-}" = windows ] || exit 77

late_dlls='^(api-ms-win-.*|ext-ms-win-.*|ucrtbase|vcruntime[0-9]*|msvcp[0-9]+|shcore|combase|dcomp|d3d12|windows\.storage)\.dll$'
late_functions=(
  GetSystemTimePreciseAsFileTime CreateFile2 CopyFile2 GetOverlappedResultEx
  WaitOnAddress WakeByAddressSingle WakeByAddressAll
  SetDefaultDllDirectories AddDllDirectory RemoveDllDirectory
  SetThreadDescription GetThreadDescription GetCurrentPackageId GetCurrentPackageFullName
  GetDpiForWindow GetDpiForSystem SetProcessDpiAwarenessContext SetThreadDpiAwarenessContext
  GetDpiForMonitor SetProcessDpiAwareness EnableNonClientDpiScaling AdjustWindowRectExForDpi
  PathCchCombine PathCchCombineEx PathCchCanonicalizeEx PathAllocCombine
  RoInitialize RoUninitialize WindowsCreateString
  WinHttpWebSocketCompleteUpgrade BCryptHash
)

failures=0
for exe in "$KRV_BUILD_DIR/KRVStageForgeSetup.exe" "$KRV_BUILD_DIR/tools/webview2_standin_host.exe"; do
  table=$(x86_64-w64-mingw32-objdump -p "$exe")
  dlls=$(awk '/DLL Name:/ {print $3}' <<<"$table")
  [ -n "$dlls" ] || { echo "FAIL: no import table read from $exe"; failures=$((failures + 1)); continue; }
  while read -r dll; do
    if grep -qiE "$late_dlls" <<<"$dll"; then
      echo "FAIL: $(basename "$exe") imports $dll"
      failures=$((failures + 1))
    fi
  done <<<"$dlls"
  names=$(awk '/^The / {inside = 0} /DLL Name:/ {inside = 1; next} inside && NF >= 3 && $1 ~ /^[0-9a-f]+$/ {print $3}' <<<"$table")
  for fn in "${late_functions[@]}"; do
    if grep -qx "$fn" <<<"$names"; then
      echo "FAIL: $(basename "$exe") imports $fn (not on Windows 7; look it up at run time)"
      failures=$((failures + 1))
    fi
  done
  echo "$(basename "$exe"): $(wc -l <<<"$dlls") libraries, $(wc -l <<<"$names") functions imported"
done
[ "$failures" -eq 0 ]
