#!/usr/bin/env bash
# The real Linux window under Xvfb: page calls and their promises (answered later, refused when
# they do not decode), steps streamed from a worker, the page functions (krvBrowse with the
# PowerShell stand-in holding the picker open), navigations away and a dropped file refused,
# each way the loop ends (krvLaunch, krvQuit, the title-bar close), and the installer itself:
# its window's place, size and icon, and status 0 when closed.
# ctest-cost: 125
set -uo pipefail
[ "$KRV_TARGET" = linux ] || exit 77
probe=$KRV_BUILD_DIR/tools/window_probe
. "$KRV_SOURCE_DIR/tests/support/xvfb.sh"
start_xvfb 1280x800 || exit 1
status=0

echo "== no display"
# Without a screen there is no window: creation reports failure, and the installer ends with 0.
said=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 "$probe" bridge)
[ "$said" = "FAIL: no window" ] && echo "ok: no display, no window" || { echo "FAIL: without a display: $said"; status=1; }
env -u DISPLAY -u WAYLAND_DISPLAY timeout 60 "$KRV_BUILD_DIR/krv-setup" \
    && echo "ok: krv-setup without a display ends with 0" || { echo "FAIL: krv-setup without a display: $?"; status=1; }

# One process for these modes, a window each in turn: it prints "== <mode>" before each.
modes="bridge steps functions later browse launch quit teardown"
timeout 300 "$probe" $modes || { echo "FAIL: window_probe $modes ended with $?"; status=1; }

echo "== navigation away from the page"
# A foreign page on a loopback web server, which reports itself through the page functions if it
# is ever shown.
web=$(mktemp -d)
echo '<!doctype html><script>report(JSON.stringify({foreign: location.href}));</script>' >"$web/ailleurs.html"
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$web" >"$web/log" 2>&1 &
web_pid=$!
trap 'kill $web_pid ${source_pid:-} 2>/dev/null; stop_xvfb; rm -rf "$web"' EXIT
port=
for _ in $(seq 100); do
    port=$(sed -n 's/^Serving HTTP on .* port \([0-9]*\).*/\1/p' "$web/log") && [ -n "$port" ] && break
    sleep 0.1
done
KRV_PROBE_FOREIGN_URL="http://127.0.0.1:$port/ailleurs.html" timeout 120 "$probe" navigate \
    || { echo "FAIL: window_probe navigate ended with $?"; status=1; }

echo "== a file dropped on the window"
# Dragged from a small source window at the top left onto the middle of the page, as from a file
# manager; the dropped page would report itself if it were opened.
echo '<!doctype html><script>report(JSON.stringify({foreign: location.href}));</script>' >"$web/lache.html"
"$KRV_BUILD_DIR/tools/drag_source" "file://$web/lache.html" >"$web/source.log" 2>&1 &
source_pid=$!
KRV_PROBE_DROP_DONE=$web/dropped timeout 120 "$probe" drop >"$web/drop.log" 2>&1 &
pid=$!
for _ in $(seq 300); do grep -q '^ready' "$web/drop.log" && break; sleep 0.1; done
xdotool mousemove 100 100 mousedown 1 sleep 0.3 mousemove 120 120 sleep 0.3 mousemove 400 300 sleep 0.3 \
    mousemove 600 400 sleep 0.5 mousemove 605 405 sleep 0.5 mouseup 1
for _ in $(seq 100); do grep -q '^dragged' "$web/source.log" && break; sleep 0.1; done
grep -q '^dragged' "$web/source.log" && echo "ok: the file was dragged onto the window" \
    || { echo "FAIL: the drag never happened"; status=1; }
touch "$web/dropped"
wait "$pid" || { echo "FAIL: window_probe drop ended with $?"; status=1; }
grep -v '^ready' "$web/drop.log"
kill "$source_pid" 2>/dev/null

# Waits for the window titled $1, checks where it sits and what it shows, then closes it with
# the title-bar close message.
close_window() {
    local wid=
    for _ in $(seq 300); do
        wid=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1) && [ -n "$wid" ] && break
        sleep 0.1
    done
    [ -n "$wid" ] || { echo "FAIL: no window titled $1"; return 1; }
    local geometry verdict=0
    geometry=$(xdotool getwindowgeometry "$wid")
    # 760 x 620, centred on the 1280 x 800 screen.
    if grep -q 'Position: 260,90' <<<"$geometry" && grep -q 'Geometry: 760x620' <<<"$geometry"; then
        echo "ok: $1: 760x620 at 260,90"
    else
        echo "FAIL: $1: $geometry"; verdict=1
    fi
    # grep reads to the end: with -q it would quit early and fail xprop's pipe.
    if xprop -id "$wid" _NET_WM_ICON | grep 'Icon (' >/dev/null; then
        echo "ok: $1: has an icon"
    else
        echo "FAIL: $1: no icon: $(xprop -id "$wid" | head -c 2000)"; verdict=1
    fi
    python3 "$KRV_SOURCE_DIR/tests/support/x11_delete_window.py" "$wid" || verdict=1
    return $verdict
}

echo "== close during a stream of steps"
out=$(mktemp)
timeout 120 "$probe" close >"$out" &
pid=$!
close_window "Sonde KRV close" || status=1
wait "$pid" || { echo "FAIL: window_probe close ended with $?"; status=1; }
cat "$out"
grep -q '^ok: closing the window ended the loop' "$out" || status=1
rm -f "$out"

echo "== the installer itself, closed from its title bar"
home=$(mktemp -d)
HOME=$home LOCALAPPDATA=$home timeout 120 "$KRV_BUILD_DIR/krv-setup" &
pid=$!
close_window "Installation de KRV Stage Forge" || status=1
if wait "$pid"; then echo "ok: krv-setup ended with status 0"; else echo "FAIL: krv-setup ended with $?"; status=1; fi
rm -rf "$home"
exit $status
