#!/usr/bin/env bash
# Two installations side by side, "KRV Stage Forge" and "KRV Stage Forge Beta", each with its
# product running (the sleeper tool as the product, rewriting a heartbeat file) and a Node.js
# whose command line names its folder. The real program (the product exe under Wine, the Linux
# build natively) then acts on the first one only: an uninstaller given -dir of the second exits
# 2 with both trees unchanged and all four programs running; the first is updated headless, then
# removed with its quiet uninstall: its programs end, the second's keep running and its tree
# stays as it was.
# ctest-cost: linux 40 windows 120
set -euo pipefail
case "${KRV_TARGET:-}" in linux | windows) ;; *) exit 77 ;; esac
. "$KRV_SOURCE_DIR/tests/support/server.sh"
. "$KRV_SOURCE_DIR/tests/support/boxes.sh"
. "$KRV_SOURCE_DIR/tests/support/tree_state.sh"
support=$KRV_SOURCE_DIR/tests/support
work=$(mktemp -d /tmp/krv-other-installation.XXXXXX)
export ASAN_OPTIONS=detect_leaks=0
started=$SECONDS
failures=0

served=$work/served
mkdir -p "$served/api/telecharger" "$work/beats" "$work/outils"
krv_server_start "$work/server" --dir "$served"
stop_all() {
  krv_server_stop
  if [ "$KRV_TARGET" = windows ]; then
    WINEPREFIX=$work/prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
  else
    # The programs this script started, each by its own id.
    local pid
    for pid in $(jobs -p); do kill "$pid" 2>/dev/null || true; done
  fi
  rm -rf "$work"
}
trap stop_all EXIT

# The sleeper is the product, and the Node.js that the commands below start.
sleeper=$KRV_BUILD_DIR/tools/sleeper
[ "$KRV_TARGET" = linux ] || sleeper=$sleeper.exe
python3 "$support/make_product.py" "$served/api/telecharger/logiciel" --deps local --app "$sleeper"
if [ "$KRV_TARGET" = windows ]; then
  export WINEPREFIX=$work/prefix
  export KRV_WINE_KEEP_SERVER=$WINEPREFIX  # one server until stop_all ends it
  wine=$KRV_WINE_RUN
  krv_wine_user
  krv_wine_product "$work"
  winpath() { local p=${1//\//\\}; echo "Z:$p"; }
  NODE=node.exe
  first_u="$P/Applis/KRV Stage Forge"
  first_w="$WP\\Applis\\KRV Stage Forge"
  run() { krv_with_test_ca "$wine" "$@"; }
  # start <program (Unix path)> <heartbeat file> [script]: in the background, under Wine.
  start() { "$wine" "$(winpath "$1")" ${3:+"$3"} 120 "$(winpath "$2")" >/dev/null 2>&1 & }
  setup=$(winpath "$exe")
  sep='\'
else
  mkdir -p "$work/home" "$work/tmp"
  export HOME=$work/home LOCALAPPDATA=$work/home/.local/share TMPDIR=$work/tmp
  unset DISPLAY
  mkdir -p "$work/download"
  exe=$work/download/krv-setup
  cp "$KRV_BUILD_DIR/krv-setup" "$exe"
  krv_serve_at "127.0.0.1:$KRV_SERVER_PORT"
  UNINST="Désinstaller KRV Stage Forge.exe"
  NODE=node
  first_u="$HOME/Applis/KRV Stage Forge"
  first_w=$first_u
  run() { krv_with_test_ca "$@"; }
  start() { "$1" ${3:+"$3"} 120 "$2" >/dev/null 2>&1 & }
  setup=$exe
  sep=/
fi
cp "$sleeper" "$work/outils/$NODE"
second_u="$first_u Beta"
second_w="$first_w Beta"

# call <program> <args...>: status into $status, stderr into $work/err.
call() {
  status=0
  (cd "$work" && run "$@") 2> "$work/err" || status=$?
}
beat() { cat "$work/beats/$1" 2>/dev/null || true; }
# True once the heartbeat moves within 20 s.
beating() {
  local first i
  first=$(beat "$1")
  for i in $(seq 1 100); do
    sleep 0.2
    [ -n "$(beat "$1")" ] && [ "$(beat "$1")" != "$first" ] && return 0
  done
  return 1
}
# True when the heartbeat stays put for 2 s.
still() {
  local first
  first=$(beat "$1")
  sleep 2
  [ "$(beat "$1")" = "$first" ]
}
# Every program's state: running or ended, by name.
expect_running() {
  local name
  for name in "$@"; do beating "$name" || fail "$name no longer runs"; done
}
expect_ended() {
  local name
  for name in "$@"; do still "$name" || fail "$name still runs"; done
}

case="two installations"
call "$setup" -silent -dir "$first_w"
[ "$status" = 0 ] || fail "the first install ended with $status: $(cat "$work/err")"
# The second installation: the same product in a sibling folder.
cp -a "$first_u" "$second_u"
start "$first_u/KRV Stage Forge.exe" "$work/beats/first-app"
start "$second_u/KRV Stage Forge.exe" "$work/beats/second-app"
start "$work/outils/$NODE" "$work/beats/first-node" "$first_w${sep}server${sep}index.js"
start "$work/outils/$NODE" "$work/beats/second-node" "$second_w${sep}server${sep}index.js"
expect_running first-app second-app first-node second-node
first_tree=$(krv_tree_state "$first_u")
second_tree=$(krv_tree_state "$second_u")

case="the first installation's uninstaller given -dir of the second"
call "$first_w$sep$UNINST" -uninstall -silent -dir "$second_w"
[ "$status" = 2 ] || fail "exit status $status, not 2: $(cat "$work/err")"
grep -q "^Erreur : " "$work/err" || fail "no worded refusal on stderr: $(cat "$work/err")"
[ "$(krv_tree_state "$first_u")" = "$first_tree" ] || fail "the first installation changed"
[ "$(krv_tree_state "$second_u")" = "$second_tree" ] || fail "the second installation changed"
expect_running first-app second-app first-node second-node

case="the first installation updated"
call "$setup" -silent -dir "$first_w"
[ "$status" = 0 ] || fail "the update ended with $status: $(cat "$work/err")"
expect_ended first-app first-node
expect_running second-app second-node
[ "$(krv_tree_state "$second_u")" = "$second_tree" ] || fail "the second installation changed"

case="the first installation removed"
start "$first_u/KRV Stage Forge.exe" "$work/beats/first-app"
expect_running first-app
call "$first_w$sep$UNINST" -uninstall -silent
[ "$status" = 0 ] || fail "the quiet uninstall ended with $status: $(cat "$work/err")"
[ ! -e "$first_u" ] || fail "the first installation is still there: $(ls -A "$first_u")"
expect_ended first-app
expect_running second-app second-node
[ "$(krv_tree_state "$second_u")" = "$second_tree" ] || fail "the second installation changed"

echo "other installation ($KRV_TARGET): $failures failure(s), $((SECONDS - started)) s"
[ "$failures" = 0 ]
