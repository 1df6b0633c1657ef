#!/usr/bin/env bash
# Command lines whose runs follow or overlap one another, given to the real program (the product
# exe under Wine with real Node.js, npm and reg.exe, and the Linux build) against the loopback
# HTTPS server: "uninstall, then install" in one script; two setups started together (one
# installs, the other exits 7; a window shows the box); then an update refused for a file held
# open (Windows) or for a full disk (Linux), which leaves the installation as it was.
# ctest-cost: linux 100 windows 280
set -euo pipefail
case "${KRV_TARGET:-}" in linux | windows) ;; *) exit 77 ;; esac
. "$KRV_SOURCE_DIR/tests/support/command_line.sh"

# Uninstall, then install at once, as a deployment script does: the quiet uninstall returns only
# once the removal is over, so the install finds nothing of the old installation behind it and
# ends as a fresh install into an empty folder does.
case="uninstall then install"
call setup -silent -dir "$fresh_dir_w"
[ "$status" = 0 ] || fail "the fresh install ended with $status: $(cat "$work/err")"
fresh=$(state "$fresh_dir")
quiet=$(quiet_command)
uninstaller=${quiet#\"}
uninstaller=${uninstaller%%\"*}
[ "$KRV_TARGET" != windows ] || [ "$quiet" = "\"$uninstaller\" -uninstall -silent" ] || fail "quiet uninstall command: $quiet"
call "$uninstaller" -uninstall -silent
[ "$status" = 0 ] || fail "the quiet uninstall ended with $status: $(cat "$work/err")"
removal_over "$fresh_dir"
call setup -silent -dir "$fresh_dir_w"
[ "$status" = 0 ] || fail "the install right after ended with $status: $(cat "$work/err")"
[ "$(state "$fresh_dir")" = "$fresh" ] || fail "not what a fresh install makes: $(diff <(echo "$fresh") <(state "$fresh_dir"))"
[ "$KRV_TARGET" != windows ] || registered_at "$fresh_dir_w" || fail "not registered: $(registration)"

# Two setups together: while one installs (its download held back by the server), a second
# headless one exits 7 and a window start shows the box and ends; the first then finishes.
case="two setups together"
delay_files 20000
# Under load Wine has been seen to take over 30 s to start a program, and to start one that then
# never runs a line: a first setup that has printed nothing after 90 s (or ended without a word) is
# ended and started again, up to three times. One that printed anything is never started again.
for try in 1 2 3; do
  rm -f "$work/first.err" "$work/first.rc"
  (headless_display; cd "$work/cwd" && run "$exe" -silent -dir "$fresh_dir_w" 2> "$work/first.err"; echo $? > "$work/first.rc") &
  first=$!
  krv_deadline started_by 90
  until grep -q "^Préparation" "$work/first.err" 2>/dev/null || [ -f "$work/first.rc" ] || ! krv_in_time started_by; do
    krv_nap 0.2
  done
  [ ! -s "$work/first.err" ] || break
  echo "the first setup printed nothing (try $try of 3)" >&2
  [ "$KRV_TARGET" != windows ] || krv_wine_taskkill - KRVStageForgeSetup.exe
  kill -9 $(krv_descendants "$first") 2>/dev/null || true
  wait "$first" || true
done
grep -q "^Préparation" "$work/first.err" || fail "the first setup did not start: $(cat "$work/first.err")"
call setup -silent
[ "$status" = 7 ] || fail "the second setup ended with $status: $(cat "$work/err")"
grep -qxF "Erreur : Une installation de KRV Stage Forge est déjà en cours." "$work/err" || fail "stderr: $(cat "$work/err")"
[ ! -f "$work/first.rc" ] || fail "the first setup was over before the second ended: $(cat "$work/first.err")"
busy_lines=$(grep -c "erreur | Une installation de KRV Stage Forge est déjà en cours." "$LOG" || true)
(cd "$work/cwd" && run "$exe" > /dev/null 2>&1; echo $? > "$work/window.rc") &
window=$!
krv_answer "KRV Stage Forge" Return || fail "no box for the window start"
wait "$window" || true
[ "$(cat "$work/window.rc")" = 0 ] || fail "the window start ended with $(cat "$work/window.rc")"
[ "$(grep -c "erreur | Une installation de KRV Stage Forge est déjà en cours." "$LOG")" -gt "$busy_lines" ] ||
  fail "the window's refusal is not in the log"
[ ! -f "$work/first.rc" ] || fail "the first setup was over before the window ended"
delay_files 0
wait "$first" || true
[ "$(cat "$work/first.rc")" = 0 ] || fail "the first setup ended with $(cat "$work/first.rc"): $(cat "$work/first.err")"
why=$(installed "$fresh_dir") || fail "$why"

if [ "$KRV_TARGET" = windows ]; then
  # An update while another program holds a file of the installation open: status 5, the file
  # named, the installation as it was.
  case="a file of the installation held open"
  before=$(state "$fresh_dir")
  krv_wine_hold "$fresh_dir_w\\KRV Stage Forge.exe" "$work" || fail "the file could not be held"
  call setup -silent -dir "$fresh_dir_w"
  [ "$status" = 5 ] || fail "exit status $status, not 5: $(cat "$work/err")"
  grep -qF "Erreur : Le fichier $fresh_dir_w\\KRV Stage Forge.exe est utilisé" "$work/err" || fail "stderr: $(cat "$work/err")"
  krv_wine_release
  unchanged "$before" "$fresh_dir" "the refused update"
else
  # A full disk, for real: a small volume of the test's own (a tmpfs in a mount namespace of its
  # own). small_volume <size> <command...> mounts it on $work/vol for the command, then lists
  # what is left on it into $work/vol.list.
  mkdir -p "$work/vol"
  small_volume() {
    local size=$1
    shift
    status=0
    (unset DISPLAY; cd "$work/cwd" && krv_with_test_ca unshare -m bash -c \
      'mount -t tmpfs -o "size=$1" tmpfs "$2" || exit 99; shift 2; s=0; "$@" || s=$?; (cd "$work/vol" && find . -mindepth 1 | sort) > "$work/vol.list"; exit $s' \
      small_volume "$size" "$work/vol" "$@") 2> "$work/err" || status=$?
  }
  export work
  case="full disk: the install folder's volume"
  small_volume 20m "$exe" -silent -dir "$work/vol/KRV Stage Forge"
  [ "$status" = 4 ] || fail "exit status $status, not 4: $(cat "$work/err")"
  grep -q "^Erreur : Espace disque insuffisant" "$work/err" || fail "stderr: $(cat "$work/err")"
  [ ! -s "$work/vol.list" ] || fail "left on the volume: $(cat "$work/vol.list")"
  case="full disk: the temporary folder, while the archive is written"
  before=$(state "$fresh_dir")
  python3 "$support/make_product.py" "$served/api/telecharger/logiciel" --deps local --payload-mb 4
  small_volume 1m env TMPDIR="$work/vol" "$exe" -silent -dir "$fresh_dir"
  [ "$status" = 4 ] || fail "exit status $status, not 4: $(cat "$work/err")"
  grep -q "^Erreur : " "$work/err" || fail "stderr: $(cat "$work/err")"
  unchanged "$before" "$fresh_dir" "the failed update"
fi

echo "command lines together ($KRV_TARGET): $failures failure(s), $((SECONDS - started)) s"
[ "$failures" = 0 ]
