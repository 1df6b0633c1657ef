#!/usr/bin/env bash
# The Windows window at 150 % display scale: a fresh Wine prefix at 144 DPI with a STAND-IN
# WebView2 runtime (tests/standins) installed for the user. The window host (which carries the
# product's manifest) checks the window, its icons and the web view at creation and on each change
# of monitor scale; then the real setup program opens, is measured from the X server (pixels on
# screen) and photographed into build/screenshots/window-dpi-144.png. The stand-in draws no page:
# the picture shows the frame, the title bar and its icon around an empty web view.
# ctest-cost: 90
set -euo pipefail
[ "${KRV_TARGET:-}" = windows ] || exit 77
. "$KRV_SOURCE_DIR/tests/support/xvfb.sh"
start_xvfb 2400x1600
work=$(mktemp -d /tmp/krv-dpi.XXXXXX)
export WINEPREFIX=$work/prefix WINEDEBUG=-all
setup_pid=
cleanup() {
  [ -z "$setup_pid" ] || { kill "$setup_pid" 2>/dev/null || true; wait "$setup_pid" 2>/dev/null || true; }
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$work"
  stop_xvfb
}
trap cleanup EXIT
wine() { "$KRV_WINE_RUN" "$@"; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f >/dev/null
# No window manager here: Wine draws the frames itself, so the X window is the whole window.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null
# The setting is read when the session starts.
/usr/lib/wine/wineserver -w

# The runtime installed for this user, as its installer leaves it: its version and its folder in
# the registry, the library in the folder.
guid='{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}'
user=$(wine cmd /c 'echo %USERNAME%' | tr -d '\r')
runtime="C:\\users\\$user\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\121.0.2277.83"
mkdir -p "$WINEPREFIX/drive_c/users/$user/AppData/Local/Microsoft/EdgeWebView/Application/121.0.2277.83/EBWebView/x64"
cp "$KRV_BUILD_DIR/standins/webview2_standin.dll" \
  "$WINEPREFIX/drive_c/users/$user/AppData/Local/Microsoft/EdgeWebView/Application/121.0.2277.83/EBWebView/x64/EmbeddedBrowserWebView.dll"
wine reg add "HKCU\\Software\\Microsoft\\EdgeUpdate\\Clients\\$guid" /v pv /d 121.0.2277.83 /f >/dev/null
wine reg add "HKCU\\Software\\Microsoft\\EdgeUpdate\\ClientState\\$guid" /v EBWebView /d "$runtime" /f >/dev/null

log=$work/standin.log
winlog="Z:${log//\//\\}"
echo "== the window host at 144 DPI"
KRV_STANDIN_LOG=$winlog timeout 120 "$KRV_WINE_RUN" "$KRV_BUILD_DIR/tools/webview2_standin_host.exe" dpi || fail "window host"

echo "== the setup program at 144 DPI, as the X server shows it"
rm -f "$log"
KRV_STANDIN_LOG=$winlog "$KRV_WINE_RUN" "$KRV_BUILD_DIR/KRVStageForgeSetup.exe" >/dev/null 2>&1 &
setup_pid=$!
id=
for _ in $(seq 1 600); do
  id=$(xdotool search --onlyvisible --name '^Installation de KRV Stage Forge$' 2>/dev/null | head -1) || true
  [ -n "$id" ] && grep -q '^navigate ' "$log" 2>/dev/null && break
  sleep 0.1
done
if [ -z "$id" ]; then
  fail "the setup's window never showed"
else
  sleep 1
  read -r width height < <(xwininfo -id "$id" | awk '/^ *Width:/ {w=$2} /^ *Height:/ {h=$2} END {print w, h}')
  read -r _ _ _ web_width web_height < <(grep '^bounds ' "$log" | tail -1 | tr -d '\r')
  echo "window on screen ${width} x ${height}; web view ${web_width} x ${web_height}"
  # 1140 x 930 at 150 %, within 2 %.
  [ $((width * 100)) -ge $((1140 * 98)) ] && [ $((width * 100)) -le $((1140 * 102)) ] &&
    [ $((height * 100)) -ge $((930 * 98)) ] && [ $((height * 100)) -le $((930 * 102)) ] ||
    fail "window ${width} x ${height} on screen, expected 1140 x 930"
  # The web view takes all but the frame and the title bar (the host checks it against the
  # client rectangle itself).
  [ "$web_width" -le "$width" ] && [ "$web_width" -ge $((width - 30)) ] &&
    [ "$web_height" -le "$height" ] && [ "$web_height" -ge $((height - 80)) ] ||
    fail "web view ${web_width} x ${web_height} does not fill the window's client area"
  mkdir -p "$KRV_BUILD_DIR/screenshots"
  import -window root "$KRV_BUILD_DIR/screenshots/window-dpi-144.png"
  echo "screenshot: $KRV_BUILD_DIR/screenshots/window-dpi-144.png"
fi

echo "failures: $failures"
[ "$failures" -eq 0 ]
