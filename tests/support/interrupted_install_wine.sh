# Sourced by the scenarios that kill the product exe, headless under Wine, in a phase of an
# update or of a fresh install (taskkill /f, as Task Manager does: no cleanup) and start it again:
# the served versions, the setup as a user downloads it with the machine's own Node.js, the
# references a kill must give, and check_rows, which runs a table of kills (on descriptor 3) and
# compares what the machine holds after with the reference each row names.
. "$KRV_SOURCE_DIR/tests/support/server.sh"
. "$KRV_SOURCE_DIR/tests/support/boxes.sh"
. "$KRV_SOURCE_DIR/tests/support/tree_state.sh"
support=$KRV_SOURCE_DIR/tests/support
work=$(mktemp -d /tmp/krv-interrupted-wine.XXXXXX)
wine=$KRV_WINE_RUN
krv_wine_user
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
parent="$P/Apps"
dir="$parent/KRV Stage Forge"
dir_w="$WP\\Apps\\KRV Stage Forge"
cleanup() {
  krv_server_stop
  "$wine" reg delete "$KEY" /f >/dev/null 2>&1 || true
  # Nothing of the killed runs may outlive the scenario in the shared prefix.
  timeout 20 /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$work" "$parent"
}
trap cleanup EXIT

# The new version, and the same with many small files, whose extraction lasts: served only to the
# row killed during the extraction, as a kill anywhere else leaves no trace of the new files.
mkdir -p "$work/products" "$work/served/api/telecharger"
python3 "$support/make_product.py" "$work/products/v1.zip" --deps local --app "$KRV_BUILD_DIR/tools/print_args.exe"
python3 "$support/make_product.py" "$work/products/v2.zip" --deps local --app "$KRV_BUILD_DIR/tools/print_args.exe" \
  --small-files 20
python3 "$support/make_product.py" "$work/products/v2-many.zip" --deps local --app "$KRV_BUILD_DIR/tools/print_args.exe" \
  --small-files 4000
krv_server_start "$work/server" --dir "$work/served"
trap cleanup EXIT  # in place of the server's own
serve() { cp "$work/products/$1.zip" "$work/served/api/telecharger/logiciel"; }
# The server's file answers wait this long (ms) from now on: a download that lasts.
delay_files() { curl -fsS --cacert "$KRV_SERVER_CA" "$KRV_SERVER_URL/delay-files/$1" >/dev/null; }
# The program as a user downloads it, the machine's own Node.js (the real Windows one and its npm),
# and the PowerShell stand-in, which records each script, shortcuts included.
krv_wine_product "$work"
calls=$ps_calls

run_setup() { krv_with_test_ca "$wine" "$(winpath "$exe")" -silent -dir "$dir_w" < /dev/null; }

state() { krv_wine_machine_state "$parent" "$work" "$1"; }
both_shortcuts=$(printf '%s\n' "$WP\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\KRV Stage Forge.lnk" \
  "$WP\\Desktop\\KRV Stage Forge.lnk" | LC_ALL=C sort)

# From a clean machine: no folder, no registration, no work folder.
clean_machine() {
  rm -rf "$parent" "$TEMP_U/krv-stage-forge-setup"
  "$wine" reg delete "$KEY" /f >/dev/null 2>&1 || true
}

# The reference of a kill after the commit on a clean machine: a clean new installation.
reference_new_install() {
  case=reference
  clean_machine
  serve v2
  mark=$(wc -l < "$calls")
  run_setup 2> "$work/ref.err" || fail "reference install of the new version: $(cat "$work/ref.err")"
  new_fresh=$(state "$mark")
  [ "$(krv_wine_shortcuts_asked "$mark")" = "$both_shortcuts" ] || fail "the reference install asked for: $(krv_wine_shortcuts_asked "$mark")"
}
# The old installation a killed update starts from, with a file of the user's, kept for
# put_old; then the reference of a kill after the commit of an update: the new version over it.
reference_old_and_update() {
  case=reference
  clean_machine
  serve v1
  run_setup 2> "$work/ref.err" || fail "install of the old version: $(cat "$work/ref.err")"
  echo "à garder" > "$dir/mes-notes.txt"
  tar -C "$P" -cf "$work/old.tar" Apps
  "$wine" reg export "$KEY" "$(winpath "$work/old.reg")" /y >/dev/null 2>&1 || fail "the old registration cannot be exported"
  mark=$(wc -l < "$calls")
  old=$(state "$mark")
  serve v2
  run_setup 2> "$work/ref.err" || fail "reference update to the new version: $(cat "$work/ref.err")"
  new_update=$(state "$mark")
  [ "$(krv_wine_shortcuts_asked "$mark")" = "$both_shortcuts" ] || fail "the reference update asked for: $(krv_wine_shortcuts_asked "$mark")"
  [ "$old" != "$new_update" ] || fail "the old and new installations cannot be told apart"
}

put_old() {
  clean_machine
  tar -C "$P" -xf "$work/old.tar"
  "$wine" reg import "$(winpath "$work/old.reg")" >/dev/null 2>&1 || fail "the old registration cannot be put back"
}

hold() { krv_wine_hold "$(winpath "$1")" "$work" || fail "$1 could not be held"; }

last_phase() { tail -n 1 "$work/run.err" 2>/dev/null || true; }

# Both components' npm install under way: the agent's begun, and neither has written its lock
# file, which npm does last. (Wine's processes cannot be told apart by prefix from here.)
npm_both() {
  local stage="$dir.krv-setup-nouveau"
  krv_file_has "$work/run.err" "Installation des composants (agent)…" &&
    [ ! -e "$stage/server/package-lock.json" ] && [ ! -e "$stage/agent/package-lock.json" ]
}

# kill_at <phase> <held entry> <hold from>: starts the update or install, holds the entry (a path
# below the folder's parent, or -) from the start or from the npm stage, and once stderr shows the
# phase (or, for moving-old and placing-new, once the journal names it; for "both npm runs", once
# npm_both holds, which is where the kill is taken to land) kills the setup and
# whatever it started, by image name within this prefix: the setup, npm's Node.js, reg.exe,
# PowerShell. Sets landed to where the kill found the run.
kill_at() {
  local phase=$1 entry=$2 from=$3
  rm -f "$work/run.err"
  KRV_HOLDER=
  [ "$entry" != - ] && [ "$from" = start ] && hold "$parent/$entry"
  (run_setup 2> "$work/run.err") &
  local runner=$!
  local phase_by
  krv_deadline phase_by 600
  while krv_in_time phase_by; do
    if [ "$entry" != - ] && [ "$from" = npm ] && [ -z "$KRV_HOLDER" ] &&
       krv_file_has "$work/run.err" "Installation des composants (server)…"; then
      hold "$parent/$entry"
    fi
    case $phase in
      moving-old|placing-new) krv_journal_phase "$dir.krv-setup-journal/journal"; [ "$KRV_PHASE" = "$phase" ] && break ;;
      "both npm runs") npm_both && krv_nap 0.5 && npm_both && break ;;
      *) krv_file_has "$work/run.err" "$phase" && break ;;
    esac
    kill -0 "$runner" 2>/dev/null || break
    krv_nap 0.05
  done
  # Well inside the retries of the held entry's rename, and frozen there so that a slow taskkill
  # cannot let those retries run out. Only these phases freeze: the shell may then report a
  # SIGKILL on the stderr the others read; these read the journal.
  local frozen=- both=
  case $phase in moving-old|placing-new) sleep 1; frozen=$runner ;; esac
  [ "$phase" != "both npm runs" ] || ! npm_both || both=yes
  krv_wine_taskkill "$frozen" KRVStageForgeSetup.exe node.exe reg.exe powershell.exe
  wait "$runner" 2>/dev/null || true
  case $phase in
    moving-old|placing-new) krv_journal_phase "$dir.krv-setup-journal/journal"; landed=$KRV_PHASE ;;
    "both npm runs") landed=$([ -n "$both" ] && echo "$phase" || last_phase) ;;
    *) landed=$(last_phase) ;;
  esac
  moved=$({ ls -A "$dir.krv-setup-ancien" 2>/dev/null || true; } | wc -l)
  krv_wine_release
}

# The next start, its server down: whatever it finds it must settle before failing the download.
restart() {
  krv_serve_at "127.0.0.1:1"
  local status=0
  run_setup 2> "$work/restart.err" || status=$?
  [ "$status" = 3 ] || fail "the restart with a dead server ended with $status (the network is 3): $(cat "$work/restart.err")"
  krv_serve_at "127.0.0.1:$KRV_SERVER_PORT"
}

# check_rows: the rows on descriptor 3, one a line:
#   kind | phase | held entry (below the folder's parent) | held from | served | what the machine must hold after
#   served: v2, v2-many (its extraction lasts), or v2-slow (its answer waits: the download lasts)
check_rows() {
  while IFS='|' read -r kind phase entry from served want <&3; do
    case="$kind killed at $phase"
    if [ "$kind" = update ]; then put_old; else clean_machine; fi
    mark=$(wc -l < "$calls")
    if [ "$served" = v2-slow ]; then serve v2; delay_files 60000; else serve "$served"; fi
    kill_at "$phase" "$entry" "$from"
    [ "$served" != v2-slow ] || delay_files 0
    [ "$landed" = "$phase" ] || fail "the kill came at « $landed », not at « $phase »: $(tr '\n' ' ' < "$work/run.err")"
    restart
    got=$(state "$mark")
    case $want in
      old) expected=$old ;;
      new) if [ "$kind" = update ]; then expected=$new_update; else expected=$new_fresh; fi ;;
      nothing) expected=$(printf '(no folder)\n--- registration\n(no registration)\n--- shortcuts\n(no shortcut)') ;;
    esac
    if [ "$got" = "$expected" ]; then
      echo "$case: the $want state, as it must (old entries moved aside by then: $moved)"
    else
      fail "not the $want state: $(diff <(echo "$expected") <(echo "$got") | head -20)"
    fi
  done
}
