#!/usr/bin/env bash
# What the built product asks of the PC before main runs, read from its import table:
# - only libraries that are KnownDLLs on every Windows from 7 SP1 to 11. Windows resolves imports
#   before main and looks for any other library beside the executable first, so one more name
#   (zlib1.dll, winhttp.dll, bcrypt.dll…) is a library a PC lacks or a planted one loads. Wine
#   ships and prefers its own copies, so only the file itself can show this.
# - no function that came after Windows 7: one such import stops the loader with a system dialog.
# The same holds for the program that carries the whole window code. KRV_IMPORTS_EXE checks
# another executable instead (for instance an older build).
set -euo pipefail
[ "${KRV_TARGET:-}" = windows ] || exit 77

known_dlls='^(kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|msvcrt|shlwapi|comdlg32|ws2_32|rpcrt4|imm32|psapi|setupapi)\.dll$'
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

exes=("${KRV_IMPORTS_EXE:-$KRV_BUILD_DIR/KRVStageForgeSetup.exe}")
[ -n "${KRV_IMPORTS_EXE:-}" ] || exes+=("$KRV_BUILD_DIR/tools/webview2_standin_host.exe")
failures=0
for exe in "${exes[@]}"; do
  table=$(x86_64-w64-mingw32-objdump -p "$exe")
  dlls=$(awk '/DLL Name:/ {print $3}' <<<"$table")
  [ -n "$dlls" ] || { echo "FAIL: no import table read from $exe"; failures=$((failures + 1)); continue; }
  while read -r dll; do
    if ! grep -qiE "$known_dlls" <<<"$dll"; then
      echo "FAIL: $(basename "$exe") imports $dll, which is not a KnownDLL on every Windows 7 to 11"
      failures=$((failures + 1))
    fi
  done <<<"$(sort -fu <<<"$dlls")"
  names=$(awk '/^The / {inside = 0} /DLL Name:/ {inside = 1; next} inside && NF >= 3 && $1 ~ /^[0-9a-f]+$/ {print $3}' <<<"$table")
  # Functions bound at run time are found through GetProcAddress: a list without it was misread,
  # and would hide every late function.
  grep -qx GetProcAddress <<<"$names" || { echo "FAIL: no imported function names read from $exe"; failures=$((failures + 1)); continue; }
  for fn in "${late_functions[@]}"; do
    if grep -qx "$fn" <<<"$names"; then
      echo "FAIL: $(basename "$exe") imports $fn (not on Windows 7; look it up at run time)"
      failures=$((failures + 1))
    fi
  done
  echo "$(basename "$exe") imports $(sort -fu <<<"$dlls" | grep -c .) libraries ($(sort -fu <<<"$dlls" | tr '\n' ' ')), $(wc -l <<<"$names") functions"
done
[ "$failures" -eq 0 ]
