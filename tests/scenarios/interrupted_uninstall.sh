#!/usr/bin/env bash
# The real program's quiet uninstall, as the registration starts it, cut short at each moment
# that leaves something (SIGKILL, as a power cut or Task Manager, once the shortcuts are gone, in
# the middle of the folder's removal and at its end; or a file nobody can delete), then each next
# run of both kinds from that same state: an uninstall of the folder finishes it (status 0,
# nothing left beside, no shortcut), an install into it gives the whole product, as a fresh
# install does. Each kill lands in a window held open on purpose (a registration removal that
# takes its time, a busy mount point), never by chance: a row whose kill came after the end fails.
# Then an update killed while it builds, whose staging folder something still holds at the next
# start: that start ends with 8 naming it and keeps its journal; once it is let go, the next
# install updates with 0 and nothing left beside, and from the same state an uninstall removes
# the folder and everything beside it.
# ctest-cost: 245
set -euo pipefail
[ "$KRV_TARGET" = linux ] || exit 77
# A busy mount point (a removal of it fails, as a file held open does on Windows) keeps the
# removal retrying long enough for a kill. Mounts stay in a namespace of this scenario's.
if [ -z "${KRV_OWN_MOUNTS:-}" ]; then
  exec unshare -m --propagation private env KRV_OWN_MOUNTS=1 bash "$0" "$@"
fi
. "$KRV_SOURCE_DIR/tests/support/server.sh"
. "$KRV_SOURCE_DIR/tests/support/tree_state.sh"
. "$KRV_SOURCE_DIR/tests/support/poll.sh"
support=$KRV_SOURCE_DIR/tests/support
work=$(mktemp -d /tmp/krv-interrupted-uninstall.XXXXXX)
failures=0
fail() { echo "FAIL [$case]: $*" >&2; failures=$((failures + 1)); }

served=$work/served
mkdir -p "$served/api/telecharger" "$work/bin"
cp "$KRV_BUILD_DIR/krv-setup" "$work/bin/"
setup_exe=$work/bin/krv-setup
export HOME=$work/home LOCALAPPDATA=$work/home/local TMPDIR=$work/tmp
mkdir -p "$HOME" "$TMPDIR"
parent=$work/apps
dir="$parent/KRV Stage Forge"
uninstaller="$dir/Désinstaller KRV Stage Forge.exe"
shortcuts=("$HOME/Desktop/KRV Stage Forge.lnk" "$HOME/.config/Microsoft/Windows/Start Menu/Programs/KRV Stage Forge.lnk")
python3 "$support/make_product.py" "$served/api/telecharger/logiciel" --deps local --small-files 300
python3 "$support/make_product.py" "$work/v2.zip" --deps local --small-files 320
krv_server_start "$work/server" --dir "$served"
busy=()
cleanup() {
  local m
  for m in "${busy[@]}"; do umount "$m" 2>/dev/null || true; done
  chattr -R -i "$parent" 2>/dev/null || true
  krv_server_stop
  rm -rf "$work"
}
trap cleanup EXIT
printf 'KRV_DOMAIN=127.0.0.1:%s\r\n' "$KRV_SERVER_PORT" > "$work/bin/serveur.env"
# A stand-in for Windows' reg tool (there is none here) that only takes its time.
mkdir -p "$work/slow-reg"
printf '#!/bin/sh\nsleep 30\n' > "$work/slow-reg/reg"
chmod +x "$work/slow-reg/reg"

install() { krv_with_test_ca "$setup_exe" -silent -dir "$dir"; }
# Every program of the setup's, by its file: the relocated copy and a second stage its first
# stage left behind (no longer below the runner) included.
setup_pids() {
  local p e
  for p in /proc/[0-9]*; do
    e=$(readlink "$p/exe" 2>/dev/null) || continue
    case $e in "$TMPDIR"/*|"$parent"/*|"$work/bin"/*) echo "${p#/proc/}" ;; esac
  done
}
# No PowerShell here to write shortcuts: files stand in for them, where the uninstall looks.
put_shortcuts() { local s; for s in "${shortcuts[@]}"; do mkdir -p "$(dirname "$s")"; echo lnk > "$s"; done; }
shortcuts_left() { local s n=0; for s in "${shortcuts[@]}"; do [ ! -e "$s" ] || n=$((n + 1)); done; echo "$n"; }
release() {
  local m
  for m in "${busy[@]}"; do umount "$m" 2>/dev/null || true; done
  busy=()
  chattr -R -i "$parent" 2>/dev/null || true
}
# A mount point at path (made when missing): its removal fails as busy until release.
make_busy() { mkdir -p "$1" && mount --bind "$1" "$1" && busy+=("$1"); }

case=reference
install 2> "$work/ref.err" || fail "install: $(cat "$work/ref.err")"
fresh=$(krv_tree_state "$parent")
tar -C "$work" -cf "$work/installed.tar" apps

# uninstall_cut <point>: from the installation, the quiet uninstall as the registration starts it,
# cut short at point. Sets landed to what the cut left (for the row's line).
uninstall_cut() {
  local point=$1 path=$PATH
  rm -rf "$parent" "$TMPDIR" && mkdir -p "$TMPDIR"
  tar -C "$work" -xf "$work/installed.tar"
  put_shortcuts
  case $point in
    "in the middle of the folder's removal") make_busy "$dir/server/node_modules" ;;
    "at its end") make_busy "$dir.krv-setup-ancien" ;;
    "a file held open") chattr +i "$dir/server/package.json" ;;
    # The registration's removal takes a moment, as reg.exe does on Windows.
    "after the shortcuts") path=$work/slow-reg:$PATH ;;
  esac
  rm -f "$work/cut.rc"
  ( status=0; PATH=$path "$uninstaller" -uninstall -silent 2> "$work/cut.err" || status=$?; echo $status > "$work/cut.rc" ) &
  local runner=$! by
  krv_deadline by 120
  while krv_in_time by && kill -0 "$runner" 2>/dev/null; do
    case $point in
      "after the shortcuts") [ "$(shortcuts_left)" = 0 ] && break ;;
      "in the middle of the folder's removal") [ ! -e "$dir/KRV Stage Forge.exe" ] && break ;;
      "at its end") [ ! -e "$dir" ] && break ;;
    esac
    krv_nap
  done
  if [ "$point" != "a file held open" ]; then
    kill -STOP $(setup_pids) 2>/dev/null || true
    kill -KILL $(setup_pids) 2>/dev/null || true
    pkill -f "$work/slow-reg/" 2>/dev/null || true
  fi
  wait "$runner" 2>/dev/null || true
  release
  landed="folder $([ -e "$dir" ] && echo "there ($(find "$dir" -type f | wc -l) files)" || echo gone), journal $(
    [ -e "$dir.krv-setup-journal" ] && echo there || echo gone), shortcuts left $(shortcuts_left)"
}

for point in "after the shortcuts" "in the middle of the folder's removal" "at its end" "a file held open"; do
  case="uninstall cut short $point"
  uninstall_cut "$point"
  if [ "$point" = "a file held open" ]; then
    [ "$(cat "$work/cut.rc" 2>/dev/null)" = 8 ] || fail "status $(cat "$work/cut.rc" 2>/dev/null), not 8: $(cat "$work/cut.err")"
  elif [ "$(cat "$work/cut.rc" 2>/dev/null)" = 0 ] || { [ ! -e "$dir" ] && [ ! -e "$dir.krv-setup-journal" ]; }; then
    fail "the uninstall was not cut short: $landed"
  fi
  echo "$case: $landed"
  tar -C "$work" -cf "$work/cut.tar" apps

  case="uninstall after the uninstall cut short $point"
  status=0
  "$setup_exe" -uninstall -silent -dir "$dir" 2> "$work/next.err" || status=$?
  [ "$status" = 0 ] || fail "status $status: $(cat "$work/next.err")"
  [ ! -e "$parent" ] || [ -z "$(ls -A "$parent")" ] || fail "left: $(ls -A "$parent")"
  [ "$(shortcuts_left)" = 0 ] || fail "a shortcut is left"

  case="install after the uninstall cut short $point"
  rm -rf "$parent"
  tar -C "$work" -xf "$work/cut.tar"
  status=0
  install 2> "$work/next.err" || status=$?
  [ "$status" = 0 ] || fail "status $status: $(cat "$work/next.err")"
  got=$(krv_tree_state "$parent")
  [ "$got" = "$fresh" ] || fail "not a whole installation: $(diff <(echo "$fresh") <(echo "$got") | head -20)"
done

case="update reference"
rm -rf "$parent" && tar -C "$work" -xf "$work/installed.tar"
cp "$work/v2.zip" "$served/api/telecharger/logiciel"
install 2> "$work/ref.err" || fail "update: $(cat "$work/ref.err")"
updated=$(krv_tree_state "$parent")

case="update killed while it builds, its staging folder held at the next start"
rm -rf "$parent" && tar -C "$work" -xf "$work/installed.tar"
# The server's answer waits: the update sits in its download, its staging folder made.
delay_files() { curl -fsS --cacert "$KRV_SERVER_CA" "$KRV_SERVER_URL/delay-files/$1" > /dev/null; }
delay_files 60000
( install 2> "$work/cut.err" || true ) &
runner=$!
krv_deadline by 120
until ! krv_in_time by || ! kill -0 "$runner" 2>/dev/null || [ -d "$dir.krv-setup-nouveau" ]; do krv_nap; done
kill -STOP $(setup_pids) 2>/dev/null || true
kill -KILL $(setup_pids) 2>/dev/null || true
wait "$runner" 2>/dev/null || true
delay_files 0
# Nothing in it, nor itself, can be deleted, as while an npm left running works in it.
held=$dir.krv-setup-nouveau
[ -d "$held" ] || fail "no kill left a staging folder: $(tail -n 1 "$work/cut.err")"
[ ! -d "$held" ] || chattr +i "$held"
status=0
install 2> "$work/next.err" || status=$?
[ ! -d "$held" ] || chattr -i "$held"
[ "$status" = 8 ] || fail "status $status, not 8: $(cat "$work/next.err")"
grep -qF "$dir.krv-setup-nouveau" "$work/next.err" || fail "the staging folder is not named: $(cat "$work/next.err")"
[ -e "$dir.krv-setup-journal/journal" ] || fail "the journal is gone"
tar -C "$work" -cf "$work/held.tar" apps
status=0
install 2> "$work/next.err" || status=$?
[ "$status" = 0 ] || fail "once let go, status $status: $(cat "$work/next.err")"
got=$(krv_tree_state "$parent")
[ "$got" = "$updated" ] || fail "not the updated installation: $(diff <(echo "$updated") <(echo "$got") | head -20)"

case="uninstall after an update whose staging folder was held"
rm -rf "$parent" && tar -C "$work" -xf "$work/held.tar"
status=0
"$setup_exe" -uninstall -silent -dir "$dir" 2> "$work/next.err" || status=$?
[ "$status" = 0 ] || fail "status $status: $(cat "$work/next.err")"
[ -z "$(ls -A "$parent")" ] || fail "left: $(ls -A "$parent")"

echo "interrupted uninstalls: $failures failure(s)"
[ "$failures" = 0 ]
