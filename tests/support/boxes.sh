# Sourced by scenario scripts that answer message boxes on a virtual screen.
#
#   . "$KRV_SOURCE_DIR/tests/support/boxes.sh"
#   krv_display_start                 starts Xvfb on a free display and exports DISPLAY (stopped by
#                                     krv_display_stop, which a script's EXIT trap calls)
#   krv_wait_box <title> [seconds]    waits for a window with exactly that title; prints its id
#   krv_no_box <title> <seconds>      fails if such a window shows up within the time
#   krv_answer <title> <key>          waits for the box, then presses key in it (y, n, Return)
#   krv_box_texts <log>               the texts of the Wine message boxes traced in log
#                                     (WINEDEBUG=+msgbox), as a JSON array
#   krv_expect_boxes <log> <json>     compares them with the expected texts (JSON array)
#   krv_json <text>...                its arguments as a JSON array, for krv_expect_boxes
#   krv_wine_real_user_folders        gives the prefix real Desktop/Documents/Downloads folders
#                                     (Wine links them to the host's home folder)
#   krv_wine_user                     boots the prefix with real user folders and sets the paths of
#                                     a per-user installation (see the function)
#   krv_wine_product <work>           the exe as a user downloads it, the machine's own Node.js and
#                                     the PowerShell stand-in (see the function)
#   krv_serve_at <host:port>          the product server named in the serveur.env beside that exe
#   krv_wine_tries <highest> <prog>... the program under Wine, again while it did not run (see there)
#   krv_wine_registration <folder>   the registration as reg.exe exports it (through folder/key.reg),
#                                     lines sorted, or "(no registration)"
#   krv_wine_shortcuts_asked <line>   the shortcuts asked of the PowerShell stand-in after that line
#                                     of its calls, sorted, or "(no shortcut)"
#   krv_wine_hold <win path> <folder> another Windows program holds the file open (sharing reading
#                                     only) until krv_wine_release; its markers live in folder;
#                                     status 1 when it could not within 60 s
#   krv_wine_taskkill <pid|-> <image>...
#                                     taskkill of those images in the prefix; given a pid, what
#                                     runs below it is frozen meanwhile (see the function)
#   fail <text>                       reports a failed check of $case and counts it in $failures
#   krv_shot <file>                   a screenshot of the whole screen

KRV_BOXES_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$KRV_BOXES_DIR/poll.sh"

krv_display_start() {
  local fdfile
  fdfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$fdfile" >/dev/null 2>&1 &
  KRV_XVFB_PID=$!
  local i
  for i in $(seq 1 100); do
    [ -s "$fdfile" ] && break
    sleep 0.1
  done
  DISPLAY=":$(head -n1 "$fdfile")"
  rm -f "$fdfile"
  export DISPLAY KRV_XVFB_PID
  # Wine shows windows on the display its session began with: end a session an earlier scenario
  # left in a shared prefix, so that this one begins on this display.
  if [ "${KRV_TARGET:-}" = windows ] && [ -n "${WINEPREFIX:-}" ]; then
    timeout 20 /usr/lib/wine/wineserver -k 2>/dev/null || true
  fi
}

krv_display_stop() {
  if [ -n "${KRV_XVFB_PID:-}" ]; then
    kill "$KRV_XVFB_PID" 2>/dev/null || true
    wait "$KRV_XVFB_PID" 2>/dev/null || true
    KRV_XVFB_PID=
  fi
}

krv_wait_box() {
  local title=$1 seconds=${2:-30} i id
  for i in $(seq 1 $((seconds * 5))); do
    id=$(xdotool search --onlyvisible --name "^${title}\$" 2>/dev/null | head -n1)
    if [ -n "$id" ]; then
      echo "$id"
      return 0
    fi
    sleep 0.2
  done
  echo "no box titled \"$title\" within ${seconds}s" >&2
  return 1
}

krv_no_box() {
  local title=$1 seconds=$2 i
  for i in $(seq 1 $((seconds * 5))); do
    if xdotool search --onlyvisible --name "^${title}\$" >/dev/null 2>&1; then
      echo "unexpected box titled \"$title\"" >&2
      return 1
    fi
    sleep 0.2
  done
}

krv_answer() {
  local id
  id=$(krv_wait_box "$1") || return 1
  sleep 0.5
  xdotool windowfocus --sync "$id" 2>/dev/null || xdotool windowfocus "$id"
  xdotool key "$2"
  local i
  for i in $(seq 1 50); do
    xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | grep -qx "$id" || return 0
    sleep 0.2
  done
  echo "box \"$1\" did not close on $2" >&2
  return 1
}

krv_box_texts() {
  python3 "$KRV_BOXES_DIR/msgbox_texts.py" "$1"
}

krv_expect_boxes() {
  python3 "$KRV_BOXES_DIR/msgbox_texts.py" "$1" --expect "$2"
}

krv_json() {
  python3 -c 'import json,sys; print(json.dumps(sys.argv[1:], ensure_ascii=False))' "$@"
}

krv_wine_real_user_folders() {
  local profile d
  profile="$WINEPREFIX/drive_c/users/$(id -un)"
  for d in Desktop Documents Downloads Music Pictures Videos; do
    if [ -L "$profile/$d" ]; then
      rm "$profile/$d"
      mkdir -p "$profile/$d"
    fi
  done
}

# Starts the prefix, gives it real user folders and names the places of a per-user installation:
# P/WP (profile, Unix and Windows form), TEMP_U/TEMP_W, DIR_U/DIR_W (default install folder),
# UNINST, KEY, LNK_DESKTOP, LNK_MENU. Also fail(), which counts into $failures and names $case.
krv_wine_user() {
  # The prefix's first program boots it; said when it never starts (set -e would end the
  # scenario here without a word).
  krv_wine_tries 0 cmd /c exit 0
  [ "$KRV_STATUS" = 0 ] || { echo "Wine did not start cmd in $WINEPREFIX (status $KRV_STATUS, three tries)" >&2; return 1; }
  krv_wine_real_user_folders
  local user
  user=$(id -un)
  P="$WINEPREFIX/drive_c/users/$user"
  WP="C:\\users\\$user"
  TEMP_U="$P/Temp"
  TEMP_W="$WP\\Temp"
  DIR_U="$P/AppData/Local/Programs/KRV Stage Forge"
  DIR_W="$WP\\AppData\\Local\\Programs\\KRV Stage Forge"
  UNINST="Désinstaller KRV Stage Forge.exe"
  KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\KRVStageForge'
  LNK_DESKTOP="$P/Desktop/KRV Stage Forge.lnk"
  LNK_MENU="$P/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/KRV Stage Forge.lnk"
  failures=0
}

# After krv_wine_user and krv_server_start: the exe in <work>/download beside a serveur.env naming
# the test server (exe: its Unix path); the portable Node.js fixture (real node.exe and npm) where
# a machine's own Node.js lives, so the exe finds it as on a PC while the build's Node.js source
# stays the real site; and, as PowerShell does not exist under Wine, its stand-in first on
# WINEPATH, recording each script it is given in ps_calls.
krv_wine_product() {
  local work=$1
  mkdir -p "$work/download" "$work/node" "$work/ps"
  exe=$work/download/KRVStageForgeSetup.exe
  cp "$KRV_BUILD_DIR/KRVStageForgeSetup.exe" "$exe"
  krv_serve_at "127.0.0.1:$KRV_SERVER_PORT"
  "$KRV_BOXES_DIR/make_node_fixture.sh" "$KRV_BUILD_DIR/fixtures/node" windows
  local nodejs="$WINEPREFIX/drive_c/Program Files/nodejs"
  mkdir -p "$nodejs"
  (cd "$work/node" && unzip -qo "$KRV_BUILD_DIR/fixtures/node/windows/node-v22.20.0-win-x64.zip")
  cp -r "$work/node/node-v22.20.0-win-x64/." "$nodejs/"
  cp "$KRV_BUILD_DIR/tools/powershell_standin.exe" "$work/ps/powershell.exe"
  ps_calls=$work/ps/powershell-calls.jsonl
  touch "$ps_calls"
  export WINEPATH
  WINEPATH="Z:${work//\//\\}\\ps"
}

krv_serve_at() { printf 'KRV_DOMAIN=%s\r\n' "$1" > "$(dirname "$exe")/serveur.env"; }

# krv_wine_tries <highest answer> <program> <args...>: runs the Windows program up to three times
# while its status is above the highest it answers with, as under load Wine has failed to start
# programs; the last status in KRV_STATUS. Its output is not read: the services a first program
# starts keep whatever it writes to open.
krv_wine_tries() {
  local highest=$1 _
  shift
  for _ in 1 2 3; do
    KRV_STATUS=0
    "$KRV_WINE_RUN" "$@" >/dev/null 2>&1 || KRV_STATUS=$?
    [ "$KRV_STATUS" -gt "$highest" ] || return 0
  done
}

krv_wine_registration() {
  rm -f "$1/key.reg"
  krv_wine_tries 1 reg query "$KEY"  # reading changes nothing
  local status=$KRV_STATUS
  case $status in
    0)
      krv_wine_tries 1 reg export "$KEY" "Z:${1//\//\\}\\key.reg" /y
      [ "$KRV_STATUS" = 0 ] || { echo "(reg export failed with status $KRV_STATUS)"; return; }
      iconv -f UTF-16 -t UTF-8 "$1/key.reg" | tr -d '\r' | LC_ALL=C sort ;;
    1) echo "(no registration)" ;;
    *) echo "(reg query failed with status $status)" ;;
  esac
}

krv_wine_shortcuts_asked() {
  tail -n +"$(($1 + 1))" "$ps_calls" | python3 -c '
import json, re, sys
found = set()
for line in sys.stdin:
    for arg in json.loads(line):
        found.update(re.findall(r"CreateShortcut\(\x27([^\x27]*)\x27\)", arg))
print("\n".join(sorted(found)) if found else "(no shortcut)")'
}

# What the machine holds of ours (after tree_state.sh and krv_wine_product): the folder <parent>
# whole (anything left beside the install folder shows), the registration as reg.exe exports it
# (through <work>), and the shortcuts asked of PowerShell since line <since> of its calls.
krv_wine_machine_state() {  # krv_wine_machine_state <parent> <work> <since>
  krv_tree_state "$1"
  echo "--- registration"
  krv_wine_registration "$2"
  echo "--- shortcuts"
  krv_wine_shortcuts_asked "$3"
}

krv_wine_hold() {
  KRV_HOLD_DIR=$2
  rm -f "$2/held" "$2/release"
  local win="Z:${2//\//\\}"
  "$KRV_WINE_RUN" "$KRV_BUILD_DIR/tools/hold_file.exe" "$1" "$win\\held" "$win\\release" >/dev/null 2>&1 &
  KRV_HOLDER=$!
  local held_by
  krv_deadline held_by 60
  while krv_in_time held_by; do [ -e "$2/held" ] && return 0; krv_nap 0.05; done
  return 1
}

# Frozen, the program below pid (under Wine the Windows program itself; what it started is
# detached, and found by its image) cannot go on while a loaded machine starts taskkill. Wine's
# server ends a program still there about 1 s after taskkill with SIGKILL, which its shell then
# reports on its stderr.
krv_wine_taskkill() {
  local frozen= image
  local -a images=()
  [ "$1" = - ] || frozen=$(krv_descendants "$1")
  shift
  for image; do images+=(/im "$image"); done
  [ -z "$frozen" ] || kill -STOP $frozen 2>/dev/null || true
  "$KRV_WINE_RUN" taskkill /f "${images[@]}" >/dev/null 2>&1 || true
  [ -z "$frozen" ] || kill -CONT $frozen 2>/dev/null || true
}

krv_wine_release() {
  [ -n "${KRV_HOLDER:-}" ] || return 0
  touch "$KRV_HOLD_DIR/release"
  wait "$KRV_HOLDER" 2>/dev/null || true
  KRV_HOLDER=
}

fail() {
  echo "FAIL [$case]: $*" >&2
  failures=$((failures + 1))
}

krv_shot() {
  import -window root "$1"
}
