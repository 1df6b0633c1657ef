# Sourced by the command-line scenarios: the loopback HTTPS server serving the product, a virtual
# screen, the setup as a user downloads it, and what the rows check with. Under Wine (real
# Node.js and npm, real reg.exe) in a prefix of the scenario's own; on Linux the Linux build with
# a home of its own. call runs the setup, the uninstaller copy or a path with a command line;
# state lists every file of a folder and the registration; unchanged compares it with an earlier one.
. "$KRV_SOURCE_DIR/tests/support/server.sh"
. "$KRV_SOURCE_DIR/tests/support/boxes.sh"
. "$KRV_SOURCE_DIR/tests/support/tree_state.sh"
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
  # The registration as reg.exe exports it, or "(no registration)".
  registration() { krv_wine_registration "$work"; }
  registered_at() { registration | grep -xF "\"InstallLocation\"=\"${1//\\/\\\\}\"" >/dev/null; }
  unregistered() { [ "$(registration)" = "(no registration)" ]; }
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
# Every entry of the folder (type, path, size, SHA-256); then the registration.
state() {
  krv_tree_state "$1"
  registration
}
# unchanged <state before> <folder> <what ran>: fails, with the difference, when the folder's state
# is no longer the one before.
unchanged() {
  local after
  after=$(state "$2")
  [ "$after" = "$1" ] || fail "$3 changed the installation: $(diff <(echo "$1") <(echo "$after"))"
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
