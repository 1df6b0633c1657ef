#!/usr/bin/env bash
# The Windows window over WebView2, with a STAND-IN runtime library (tests/standins) laid out in
# a fresh Wine prefix the way an installed runtime is: registry values per user and per machine,
# the library at <version folder>\EBWebView\x64\EmbeddedBrowserWebView.dll.
set -euo pipefail
[ "${KRV_TARGET:-}" = windows ] || exit 77
if [ -z "${KRV_WV2_XVFB:-}" ]; then
  KRV_WV2_XVFB=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" "$@"
fi

host=$KRV_BUILD_DIR/tools/webview2_standin_host.exe
standin=$KRV_BUILD_DIR/standins/webview2_standin.dll
work=$(mktemp -d /tmp/krv-wv2.XXXXXX)
export WINEPREFIX=$work/prefix WINEDEBUG=-all
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
wine() { "$KRV_WINE_RUN" "$@"; }
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

guid='{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
user_key='HKCU\Software\Microsoft\EdgeUpdate'
machine_key='HKLM\SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate'
user=$(wine cmd /c 'echo %USERNAME%' | tr -d '\r')
user_folder="C:\\users\\$user\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\121.0.2277.83"
machine_folder='C:\Program Files (x86)\Microsoft\EdgeWebView\Application\120.0.2210.91'

unix_of() { local p=${1#C:\\}; printf '%s/drive_c/%s' "$WINEPREFIX" "${p//\\//}"; }
place_dll() { mkdir -p "$(unix_of "$1")/EBWebView/x64" && cp "$standin" "$(unix_of "$1")/EBWebView/x64/EmbeddedBrowserWebView.dll"; }
clear_runtime() {
  wine reg delete "$user_key" /f >/dev/null 2>&1 || true
  wine reg delete "$machine_key" /f >/dev/null 2>&1 || true
  rm -rf "$(unix_of "$user_folder")" "$(unix_of "$machine_folder")"
}
# register KEY PV FOLDER: the installed-version value and the folder value of one install.
register() {
  wine reg add "$1\\Clients\\$guid" /v pv /d "$2" /f >/dev/null
  wine reg add "$1\\ClientState\\$guid" /v EBWebView /d "$3" /f >/dev/null
}

failures=0
log=$work/standin.log
# run CASE MODE: runs the host with a fresh log; the log stays for the caller to inspect.
run() {
  rm -f "$log"
  if ! KRV_STANDIN_LOG=$(windows_path "$log") KRV_STANDIN_MODE=$2 timeout 120 "$KRV_WINE_RUN" "$host" "$1"; then
    echo "FAIL: host case $1 (mode '${2}')"
    failures=$((failures + 1))
  fi
}
loaded_from() { grep -o 'dll=.*' "$log" 2>/dev/null | head -1 | sed 's/^dll=//' | tr -d '\r'; }
expect_loaded() {
  local got; got=$(loaded_from)
  if [ "$got" != "$1\\EBWebView\\x64\\EmbeddedBrowserWebView.dll" ]; then
    echo "FAIL: $2: loaded '${got}', expected the library under '$1'"
    failures=$((failures + 1))
  fi
}

echo "== no runtime registered: refused, nothing loaded"
clear_runtime
run refused ""
if [ -s "$log" ]; then echo "FAIL: something answered without a runtime"; failures=$((failures + 1)); fi

echo "== search order"
clear_runtime; place_dll "$user_folder"; place_dll "$machine_folder"
register "$user_key" 121.0.2277.83 "$user_folder"
register "$machine_key" 120.0.2210.91 "$machine_folder"
run close ""
expect_loaded "$user_folder" "both installed: the per-user runtime first"

wine reg add "$user_key\\Clients\\$guid" /v pv /d 0.0.0.0 /f >/dev/null
run close ""
expect_loaded "$machine_folder" "per-user pv 0.0.0.0: not installed there"

wine reg delete "$user_key\\Clients\\$guid" /v pv /f >/dev/null
run close ""
expect_loaded "$machine_folder" "per-user pv missing: not installed there"

register "$user_key" 121.0.2277.83 "$user_folder"
rm -rf "$(unix_of "$user_folder")"
run close ""
expect_loaded "$machine_folder" "per-user folder without the library: the next one"

clear_runtime; place_dll "$user_folder"
register "$user_key" 121.0.2277.83 "$user_folder"
run close ""
expect_loaded "$user_folder" "per-user only"

clear_runtime; place_dll "$machine_folder"
register "$machine_key" 120.0.2210.91 "$machine_folder"
run close ""
expect_loaded "$machine_folder" "per-machine only (32-bit registry view)"

clear_runtime; place_dll "$machine_folder"
register "$machine_key" 120.0.2210.91 ""
run refused ""
if [ -s "$log" ]; then echo "FAIL: empty EBWebView folder still loaded a library"; failures=$((failures + 1)); fi

echo "== a runtime that fails or never answers: refused, everything released"
clear_runtime; place_dll "$machine_folder"
register "$machine_key" 120.0.2210.91 "$machine_folder"
for mode in environment-fails controller-fails silent; do
  echo "-- $mode"
  run refused "$mode"
  grep -q '^create-environment' "$log" || { echo "FAIL: $mode: runtime never asked"; failures=$((failures + 1)); }
done

echo "== a whole session"
run session ""

echo "failures: $failures"
[ "$failures" -eq 0 ]
