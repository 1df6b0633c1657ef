#!/usr/bin/env bash
# The Windows window over WebView2, with a STAND-IN runtime library (tests/standins) laid out in
# a fresh Wine prefix the way an installed runtime is: registry values per user and per machine,
# the library at <version folder>\EBWebView\x64\EmbeddedBrowserWebView.dll.
# ctest-cost: 185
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
# run CASE MODE [ARG]: runs the host with a fresh log; the log stays for the caller to inspect.
run() {
  rm -f "$log"
  if ! KRV_STANDIN_LOG=$(windows_path "$log") KRV_STANDIN_MODE=$2 timeout 120 "$KRV_WINE_RUN" "$host" "$1" ${3:+"$3"}; then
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
  # The wait for an answer shortened from the product's 30 s: the silent runtime outlasts it anyway.
  run refused "$mode" 2000
  grep -q '^create-environment' "$log" || { echo "FAIL: $mode: runtime never asked"; failures=$((failures + 1)); }
done

echo "== a whole session"
run session ""

echo "== only our page: a navigation away and a dropped file refused"
run guard ""
echo "-- a runtime without ICoreWebView2Controller4"
run guard old-runtime

echo "== the page's functions refused by the web view: the page is not loaded"
for mode in script-refused script-fails; do
  echo "-- $mode"
  run unbound "$mode"
done

echo "== krvBrowse with the PowerShell stand-in as the picker"
for picked in chosen cancel root; do
  run browse "" "$picked"
done

echo "== the setup program's start-up decision: first installation, update, unattended update"
# The real executable, copied where each case needs it; the stand-in plays the loaded page asking
# krvInfo and then krvQuit, and its log holds the answer. The registration is written by reg.exe.
setup=$KRV_BUILD_DIR/KRVStageForgeSetup.exe
reg_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\KRVStageForge'
temp=$(wine cmd /c 'echo %TEMP%' | tr -d '\r')
registered_dir='C:\Jeux vidéo\KRV Stage Forge'
default_dir="C:\\users\\$user\\AppData\\Local\\Programs\\KRV Stage Forge"
page_says=$'{"id":1,"method":"krvInfo","params":[]}\n{"id":2,"method":"krvQuit","params":[]}'
# decide NAME FOLDER [TEMP]: runs the setup from FOLDER (with TEMP and TMP set to TEMP when
# given, through cmd as a parent process would) and checks krvInfo's update, auto and dir
# against $want. Further arguments go to the setup.
decide() {
  local name=$1 folder=$2 tmp=${3:-}; shift 2; [ $# -gt 0 ] && shift
  mkdir -p "$(unix_of "$folder")"
  cp "$setup" "$(unix_of "$folder")/KRVStageForgeSetup.exe"
  rm -f "$log"
  local exe="$folder\\KRVStageForgeSetup.exe"
  if [ -n "$tmp" ]; then
    KRV_STANDIN_LOG=$(windows_path "$log") KRV_STANDIN_PAGE_SAYS=$page_says \
      timeout 120 "$KRV_WINE_RUN" cmd /c "set TEMP=$tmp&& set TMP=$tmp&& $exe $*" >/dev/null 2>&1 || true
  else
    KRV_STANDIN_LOG=$(windows_path "$log") KRV_STANDIN_PAGE_SAYS=$page_says \
      timeout 120 "$KRV_WINE_RUN" "$exe" "$@" >/dev/null 2>&1 || true
  fi
  local got
  got=$(sed -n 's/^execute window.__krvSettle(1,null,\(.*\))$/\1/p' "$log" | tr -d '\r' |
    python3 -c 'import json,sys; i=json.load(sys.stdin); print(i["update"], i["auto"], i["dir"])' 2>&1)
  if [ "$got" = "$want" ]; then echo "ok: $name"; else echo "FAIL: $name: got '$got', expected '$want'"; failures=$((failures + 1)); fi
}
registration() { wine reg add "$reg_key" /v InstallLocation /t REG_SZ /d "$1" /f >/dev/null; }
# A temporary folder under a long name, and the 8.3 short spelling of it that Windows may hand
# out in TEMP (no blanks in it, so that cmd needs no quotes to set it and start the program).
long_temp="C:\\users\\$user\\DossierTemporaireLong"
mkdir -p "$(unix_of "$long_temp")"
short_temp=$(wine "$KRV_BUILD_DIR/tools/short_path.exe" "$long_temp" | tr -d '\r')
echo "short spelling of $long_temp: $short_temp"
[ -n "$short_temp" ] && [ "$short_temp" != "$long_temp" ] || { echo "FAIL: no short spelling"; failures=$((failures + 1)); }

wine reg delete "$reg_key" /f >/dev/null 2>&1 || true
want="False False $default_dir"
decide "nothing registered, from the temporary folder" "$temp"
decide "nothing registered, -maj" 'C:\Téléchargements' "" -maj
registration ""
decide "registration with an empty InstallLocation, -maj" "$temp" "" -maj
registration "$registered_dir"
want="True False $registered_dir"
decide "registered, from elsewhere: update" 'C:\Téléchargements'
decide "registered, from a subfolder of the temporary folder: update" "$temp\\sous-dossier"
decide "registered, from a folder whose TEMP is another: update" "$temp" "$short_temp"
want="True True $registered_dir"
decide "registered, from the temporary folder: unattended" "$temp"
decide "registered, -MAJ from elsewhere: unattended" 'C:\Téléchargements' "" -MAJ
decide "registered, TEMP in its 8.3 short spelling: unattended" "$long_temp" "$short_temp"
decide "registered, TEMP spelt in capitals: unattended" "$long_temp" "${long_temp^^}"
wine reg delete "$reg_key" /f >/dev/null 2>&1 || true

# Only our page is answered: a call from a document the web view was taken to afterwards (a link,
# a dropped file) gets nothing, and the page's own calls around it still are.
rm -f "$log"
KRV_STANDIN_LOG=$(windows_path "$log") KRV_STANDIN_PAGE_SAYS=$'{"id":1,"method":"krvInfo","params":[]}\nfile:///C:/Users/zoe/Downloads/piege.html\t{"id":2,"method":"krvInfo","params":[]}\n{"id":3,"method":"krvInfo","params":[]}\n{"id":4,"method":"krvQuit","params":[]}' \
  timeout 120 "$KRV_WINE_RUN" "$setup" >/dev/null 2>&1 || true
settled=$(sed -n 's/^execute window.__krvSettle(\([0-9]*\),.*/\1/p' "$log" | tr '\n' ' ')
if [ "$settled" = "1 3 " ] || [ "$settled" = "1 3 4 " ]; then echo "ok: a call from another document is not answered"
else echo "FAIL: calls answered: '$settled', expected 1 and 3 only"; failures=$((failures + 1)); fi

echo "failures: $failures"
[ "$failures" -eq 0 ]
