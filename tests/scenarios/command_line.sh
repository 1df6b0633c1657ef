#!/usr/bin/env bash
# The command lines a deployment tool or a user types, given to the real program: the product exe
# under Wine (real Node.js and npm, real reg.exe) and the Linux build, both against the loopback
# HTTPS server. A table of rows, each with its exit status and what it must have done: installed
# (the folder, the registration), removed, changed nothing (the whole tree and the registration
# compared before and after) or opened the window. Then "uninstall, then install" in one script,
# and two setups started together (one installs, the other exits 7; a window shows the box).
# ctest-cost: linux 210 windows 500
set -euo pipefail
case "${KRV_TARGET:-}" in linux | windows) ;; *) exit 77 ;; esac
. "$KRV_SOURCE_DIR/tests/support/server.sh"
. "$KRV_SOURCE_DIR/tests/support/boxes.sh"
support=$KRV_SOURCE_DIR/tests/support
work=$(mktemp -d /tmp/krv-command-line.XXXXXX)
# GTK's own libraries keep caches until exit; they are not ours to report.
export ASAN_OPTIONS=detect_leaks=0
started=$SECONDS

served=$work/served
mkdir -p "$served/api/telecharger" "$work/download" "$work/cwd"
krv_server_start "$work/server" --dir "$served"
krv_display_start
stop_all() {
  krv_server_stop
  krv_display_stop
  [ "$KRV_TARGET" != windows ] || WINEPREFIX=$work/prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap stop_all EXIT
# The server's file answers wait this long (ms) from now on: a run that downloads lasts.
delay_files() { curl -fsS --cacert "$KRV_SERVER_CA" "$KRV_SERVER_URL/delay-files/$1" >/dev/null; }

if [ "$KRV_TARGET" = windows ]; then
  # A prefix of its own: the rows install into the default folder and registration.
  export WINEPREFIX=$work/prefix
  export KRV_WINE_KEEP_SERVER=$WINEPREFIX  # one server until stop_all ends it
  wine=$KRV_WINE_RUN
  krv_wine_user
  winpath() { local p=${1//\//\\}; echo "Z:$p"; }
  python3 "$support/make_product.py" "$served/api/telecharger/logiciel" --deps local --app "$KRV_BUILD_DIR/tools/print_args.exe"
  # The exe beside its serveur.env, Node.js, the PowerShell stand-in.
  krv_wine_product "$work"
  DIR=$DIR_U
  LOG=$TEMP_U/krv-stage-forge-setup.log
  native() { winpath "$1"; }
  # run <program> <args...>: the program's own path for the user (a Windows path under Wine).
  run() {  # a Windows path is taken as it is
    local p=$1
    shift
    case $p in [A-Za-z]:*) ;; *) p=$(winpath "$p") ;; esac
    krv_with_test_ca "$wine" "$p" "$@"
  }
  # The registration as reg.exe exports it, or "absent".
  registration() {
    rm -f "$work/key.reg"
    "$wine" reg export "$KEY" "$(winpath "$work/key.reg")" /y >/dev/null 2>&1 || { echo absent; return; }
    python3 -c 'import sys; print(open(sys.argv[1], "rb").read().decode("utf-16").replace("\r", ""))' "$work/key.reg"
  }
  registered_at() { registration | grep -xF "\"InstallLocation\"=\"${1//\\/\\\\}\"" >/dev/null; }
  unregistered() { [ "$(registration)" = absent ]; }
  window_opened() {  # no WebView2 under Wine: the window's start offers its runtime; "No" ends it
    krv_answer "KRV Stage Forge" n && grep -q "WebView2 absent" "$LOG"
  }
  fresh_dir="$P/Applis/Forgé KRV"
  fresh_dir_w="$WP\\Applis\\Forgé KRV"
  # The registration's quiet uninstall command, as reg.exe exported it.
  quiet_command() { registration | sed -n 's/^"QuietUninstallString"="\(.*\)"$/\1/p' | sed 's/\\\(.\)/\1/g'; }
else
  failures=0
  mkdir -p "$work/home" "$work/tmp"
  export HOME=$work/home LOCALAPPDATA=$work/home/.local/share TMPDIR=$work/tmp
  python3 "$support/make_product.py" "$served/api/telecharger/logiciel" --deps local
  mkdir -p "$work/download"
  exe=$work/download/krv-setup
  cp "$KRV_BUILD_DIR/krv-setup" "$exe"
  krv_serve_at "127.0.0.1:$KRV_SERVER_PORT"
  UNINST="Désinstaller KRV Stage Forge.exe"
  DIR=$LOCALAPPDATA/Programs/KRV\ Stage\ Forge
  DIR_W=$DIR
  LOG=$TMPDIR/krv-stage-forge-setup.log
  native() { echo "$1"; }
  run() { local p=$1; shift; krv_with_test_ca "$p" "$@"; }
  # No registry on Linux: the registration checks are the Windows build's alone.
  registration() { :; }
  window_opened() {  # the real WebKitGTK window: seen on the screen, then closed as a user does
    local id
    id=$(krv_wait_box "Installation de KRV Stage Forge" 60) || return 1
    python3 "$support/x11_delete_window.py" "$id"
  }
  fresh_dir="$HOME/Applis/Forgé KRV"
  fresh_dir_w=$fresh_dir
  quiet_command() { echo "\"$fresh_dir/$UNINST\" -uninstall -silent"; }
fi
export DISPLAY

# Headless runs of the Linux build have no display: a window could not even be tried. Wine keeps
# it: its first process of a session makes the desktop every later box of the session needs.
headless_display() { [ "$KRV_TARGET" = windows ] || unset DISPLAY; }
# call <program: setup, uninstaller or a path> <args...>: status into $status, stderr into $work/err.
call() {
  local program=$1
  [ "$1" = setup ] && program=$exe
  [ "$1" = uninstaller ] && program=$DIR/$UNINST
  shift
  status=0
  (headless_display; cd "$work/cwd" && run "$program" "$@") 2> "$work/err" || status=$?
}
# Every file of the folder: path, size, SHA-256; then the registration.
state() {
  python3 - "$1" <<'PY'
import hashlib, os, sys
root = sys.argv[1]
if not os.path.exists(root):
    print("no folder")
for d, dirs, files in os.walk(root):
    dirs.sort()
    print("dir", os.path.relpath(d, root))
    for f in sorted(files):
        p = os.path.join(d, f)
        data = open(p, "rb").read()
        print(hashlib.sha256(data).hexdigest(), len(data), os.path.relpath(p, root))
PY
  registration
}
installed() {  # installed <folder>: the product, both components, the uninstaller copy
  local f
  for f in "KRV Stage Forge.exe" server/node_modules/server-dep/package.json \
           agent/node_modules/agent-dep/package.json "$UNINST"; do
    [ -f "$1/$f" ] || { echo "missing: $f"; return 1; }
  done
  cmp -s "$exe" "$1/$UNINST" || { echo "the uninstaller copy is not the setup"; return 1; }
}

# After a quiet uninstall returned: nothing of the installation is left, not even the folder (the
# uninstaller waited outside it).
removal_over() {
  [ ! -e "$1" ] || fail "the folder is still there when the quiet uninstall returned: $(ls -A "$1")"
}

own_log="$work/journaux/mon journal.log"
mkdir -p "$(dirname "$own_log")"
# The installation the last install row made, saved (folder and registration) so that a removal
# row puts it back instead of installing again.
save_installation() {
  tar -C "$(dirname "$DIR")" -cf "$work/installed.tar" "$(basename "$DIR")"
  [ "$KRV_TARGET" != windows ] || "$wine" reg export "$KEY" "$(winpath "$work/installed.reg")" /y >/dev/null 2>&1 ||
    fail "the registration cannot be exported"
}
restore_installation() {
  tar -C "$(dirname "$DIR")" -xf "$work/installed.tar"
  [ "$KRV_TARGET" != windows ] || "$wine" reg import "$(winpath "$work/installed.reg")" >/dev/null 2>&1 ||
    fail "the registration cannot be put back"
}

# name | program | arguments (@LOG@: a log file of the caller's) | status | effect
# effects: installed (and registered), logged (installed, the log in @LOG@ alone), removed,
# unchanged (tree and registration as before), window (the window opened; nothing installed).
# A removal row puts the last installation back first when the folder is missing.
while IFS='|' read -r name program line want effect; do
  case="$name"
  args=()
  for a in $line; do [ "$a" = @LOG@ ] && a=$(native "$own_log"); args+=("$a"); done
  if [ "$effect" = removed ] && [ ! -e "$DIR/$UNINST" ]; then
    if [ -f "$work/installed.tar" ]; then
      restore_installation
    else
      call setup -silent
      [ "$status" = 0 ] || fail "the install before the row ended with $status: $(cat "$work/err")"
    fi
  fi
  before=$(state "$DIR")
  log_lines=0
  [ ! -f "$LOG" ] || log_lines=$(wc -l < "$LOG")
  if [ "$effect" = window ]; then
    status=0
    (cd "$work/cwd" && run "$exe" "${args[@]}" > /dev/null 2>&1; echo $? > "$work/window.rc") &
    window=$!
    window_opened || fail "the window did not open"
    for _ in $(seq 1 150); do [ -f "$work/window.rc" ] && break; sleep 0.2; done
    [ -f "$work/window.rc" ] || fail "the window mode did not end"
    wait "$window" || true
    status=$(cat "$work/window.rc" 2>/dev/null || echo none)
    rm -f "$work/window.rc"
    grep -q "mode fenêtre | arguments : $line" "$LOG" || fail "the window's start is not in the log"
  else
    call "$program" "${args[@]}"
  fi
  [ "$status" = "$want" ] || fail "exit status $status, not $want: $(cat "$work/err")"
  if [ "$want" = 2 ]; then
    grep -q "^Erreur : " "$work/err" || fail "no worded refusal on stderr: $(cat "$work/err")"
  fi
  case $effect in
    installed | logged)
      why=$(installed "$DIR") || fail "$why"
      [ "$KRV_TARGET" != windows ] || registered_at "$DIR_W" || fail "not registered: $(registration)"
      ;;&
    installed | logged)
      save_installation
      ;;&
    installed)
      [ "$(wc -l < "$LOG")" -gt "$log_lines" ] || fail "the run is not in the install log"
      ;;
    logged)
      grep -q "fin 100 % | Installation terminée" "$own_log" || fail "the final step is not in $own_log"
      [ "$(wc -l < "$LOG")" = "$log_lines" ] || fail "the run wrote to the temporary folder's log too"
      ;;
    removed)
      removal_over "$DIR"
      [ "$KRV_TARGET" != windows ] || unregistered || fail "still registered: $(registration)"
      ;;
    unchanged | window)
      after=$(state "$DIR")
      [ "$after" = "$before" ] || fail "the run changed the installation: $(diff <(echo "$before") <(echo "$after"))"
      ;;
  esac
done <<'ROWS'
install, capitals|setup|-SILENT|0|installed
update, slash form, the caller's log|setup|/silent -log @LOG@|0|logged
unknown switch|setup|-silent -foo|2|unchanged
-dir without its value|setup|-silent -dir|2|unchanged
-dir followed by another switch|setup|-silent -dir -log x|2|unchanged
unknown switch to the uninstaller|uninstaller|-uninstall -silent -foo|2|unchanged
unknown switch without -silent: the window|setup|-foo|0|window
quiet uninstall|uninstaller|-uninstall -silent|0|removed
quiet uninstall, one capital|uninstaller|-Uninstall -silent|0|removed
quiet uninstall, slash capitals|uninstaller|/UNINSTALL /SILENT|0|removed
quiet uninstall, -silent first|uninstaller|-silent -uninstall|0|removed
ROWS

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
(headless_display; cd "$work/cwd" && run "$exe" -silent -dir "$fresh_dir_w" 2> "$work/first.err"; echo $? > "$work/first.rc") &
first=$!
for _ in $(seq 1 300); do grep -q "^Préparation" "$work/first.err" 2>/dev/null && break; sleep 0.1; done
grep -q "^Préparation" "$work/first.err" || fail "the first setup did not start: $(cat "$work/first.err")"
call setup -silent
[ "$status" = 7 ] || fail "the second setup ended with $status: $(cat "$work/err")"
grep -qxF "Erreur : Une installation de KRV Stage Forge est déjà en cours." "$work/err" || fail "stderr: $(cat "$work/err")"
[ ! -f "$work/first.rc" ] || fail "the first setup was over before the second ended: $(cat "$work/first.err")"
busy_lines=$(grep -c "erreur | Une installation de KRV Stage Forge est déjà en cours." "$LOG")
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
  [ "$(state "$fresh_dir")" = "$before" ] || fail "the refused update changed the installation"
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
  [ "$(state "$fresh_dir")" = "$before" ] || fail "the failed update changed the installation"
fi

echo "command line ($KRV_TARGET): $failures failure(s), $((SECONDS - started)) s"
[ "$failures" = 0 ]
