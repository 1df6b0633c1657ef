#!/usr/bin/env bash
# The real Linux window under Xvfb: page calls and their promises, steps streamed from a worker,
# the page functions, and each way the loop ends (krvLaunch, krvQuit, the title-bar close).
set -uo pipefail
[ "$KRV_TARGET" = linux ] || exit 77
probe=$KRV_BUILD_DIR/tools/window_probe
. "$KRV_SOURCE_DIR/tests/support/xvfb.sh"
start_xvfb 1280x800 || exit 1
status=0

for mode in bridge steps functions launch quit; do
    echo "== $mode"
    timeout 120 "$probe" "$mode" || { echo "FAIL: window_probe $mode ended with $?"; status=1; }
done

echo "== close"
out=$(mktemp)
timeout 120 "$probe" close >"$out" &
probe_pid=$!
for _ in $(seq 200); do grep -q '^ready' "$out" && break; sleep 0.1; done
wid=$(xdotool search --onlyvisible --name '^Sonde KRV close$' | head -n1)
if [ -z "$wid" ]; then
    echo "FAIL: the window did not appear"; status=1
else
    geometry=$(xdotool getwindowgeometry "$wid")
    echo "$geometry"
    # 760 x 620, centred on the 1280 x 800 screen.
    grep -q 'Position: 260,90' <<<"$geometry" && grep -q 'Geometry: 760x620' <<<"$geometry" \
        || { echo "FAIL: window not 760x620 at 260,90"; status=1; }
    python3 "$KRV_SOURCE_DIR/tests/support/x11_delete_window.py" "$wid" || status=1
fi
wait "$probe_pid" || { echo "FAIL: window_probe close ended with $?"; status=1; }
cat "$out"
grep -q '^ok: closing the window ended the loop' "$out" || status=1
rm -f "$out"
exit $status
