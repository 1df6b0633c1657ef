#!/usr/bin/env bash
# The Linux message box (a GTK dialog) on a virtual screen: it shows with its title, and returns
# the ids a Windows box does: 6 for Yes (the default button), 7 for No, 1 for OK.
set -euo pipefail
[ "${KRV_TARGET:-}" = linux ] || exit 77
. "$KRV_SOURCE_DIR/tests/support/boxes.sh"
work=$(mktemp -d)
krv_display_start
trap 'krv_display_stop; rm -rf "$work"' EXIT
# GTK's own libraries keep caches until exit; they are not ours to report.
export ASAN_OPTIONS=detect_leaks=0
failures=0

# box <title> <flags> <how>: shows a box and answers it; prints the id the box returned.
# how: default (focus the box, press Return) or last-button (click the right-most button).
box() {
  local title=$1 flags=$2 how=$3 id
  "$KRV_BUILD_DIR/tools/message_box" "$title" 'Première ligne\n\nDossier : /home/amélie/KRV Stage Forge' "$flags" \
    >"$work/id.txt" 2>"$work/err.txt" &
  local pid=$!
  id=$(krv_wait_box "$title" 20) || { kill "$pid"; return 1; }
  sleep 0.5
  eval "$(xdotool getwindowgeometry --shell "$id")"
  [ "$how" = default ] || krv_shot "$work/$flags.png"
  if [ "$how" = default ]; then
    xdotool mousemove $((X + WIDTH / 2)) $((Y + 15)) click 1
    sleep 0.3
    xdotool key Return
  else
    xdotool mousemove $((X + WIDTH - 12)) $((Y + HEIGHT - 12)) click 1
  fi
  wait "$pid"
  cat "$work/id.txt"
}

expect() {
  local got
  got=$(box "$1" "$2" "$3") || got="no box"
  if [ "$got" != "$4" ]; then
    echo "FAIL: box $2 answered by $3 gave \"$got\", expected $4" >&2
    failures=$((failures + 1))
  fi
}

expect "Désinstaller KRV Stage Forge" 52 default 6
expect "Désinstaller KRV Stage Forge" 52 last-button 7
expect "KRV Stage Forge" 68 last-button 7
expect "KRV Stage Forge" 64 last-button 1
expect "KRV Stage Forge" 16 default 1
cp "$work/52.png" "$KRV_BUILD_DIR/message-box-gtk.png" 2>/dev/null || true
echo "GTK message boxes: $failures failure(s)"
[ "$failures" = 0 ]
