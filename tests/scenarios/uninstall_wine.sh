#!/usr/bin/env bash
# The uninstaller under Wine: a real installation laid out in the prefix and registered with
# reg.exe, both shortcut files, the real message boxes answered on a virtual screen (their texts
# read from Wine's +msgbox trace), through the uninstall_driver tool, which runs the flow as the
# entry does for "-uninstall" and logs each stage's start, pauses and end.
# ctest-cost: 290
set -euo pipefail
[ "${KRV_TARGET:-}" = windows ] || exit 77
. "$KRV_SOURCE_DIR/tests/support/boxes.sh"

work=$(mktemp -d)
krv_display_start
holder=
trap '[ -n "$holder" ] && kill "$holder" 2>/dev/null; krv_display_stop; rm -rf "$work"' EXIT

wine=$KRV_WINE_RUN
krv_wine_user
LOG="$TEMP_U/uninstall-driver.jsonl"
DRIVER="$KRV_BUILD_DIR/tools/uninstall_driver.exe"

# A fresh installation of the product: application, components, the uninstaller copy, the
# registration and both shortcuts.
layout() {
  rm -rf "$DIR_U"
  mkdir -p "$DIR_U/server/node_modules/dep" "$(dirname "$LNK_DESKTOP")" "$(dirname "$LNK_MENU")"
  echo "MZ app" >"$DIR_U/KRV Stage Forge.exe"
  echo "module.exports = 1" >"$DIR_U/server/node_modules/dep/index.js"
  echo "{}" >"$DIR_U/server/config.json"
  chmod 0444 "$DIR_U/server/config.json"
  cp "$DRIVER" "$DIR_U/$UNINST"
  "$wine" reg add "$KEY" /v DisplayName /t REG_SZ /d "KRV Stage Forge" /f >/dev/null 2>&1
  "$wine" reg add "$KEY" /v InstallLocation /t REG_SZ /d "$DIR_W" /f >/dev/null 2>&1
  echo lnk >"$LNK_DESKTOP"
  echo lnk >"$LNK_MENU"
  rm -f "$LOG"
}

registered() { "$wine" reg query "$KEY" >/dev/null 2>&1; }

# Starts a stage in the background with its boxes traced into $work/$case.log.
start() {
  rm -f "$work/$case.rc"
  (
    set +e
    WINEDEBUG=+msgbox "$wine" "$@" >/dev/null 2>"$work/$case.log"
    echo $? >"$work/$case.rc"
  ) &
}

# Waits until the log counts n ends of the driver (both stages together).
wait_ends() {
  local n=$1 i ends
  for i in $(seq 1 300); do
    ends=$(grep -c '"end"' "$LOG" 2>/dev/null) || ends=0
    [ "$ends" -ge "$n" ] && [ -f "$work/$case.rc" ] && return 0
    sleep 0.2
  done
  fail "the flow did not end ($n ends expected): $(cat "$LOG" 2>/dev/null)"
  return 1
}

# The exit status (0 when none is named): 2 a refused folder, 8 files left behind.
check_status() { [ "$(cat "$work/$case.rc")" = "${1:-0}" ] || fail "exit status $(cat "$work/$case.rc"), not ${1:-0}"; }
boxes() { krv_expect_boxes "$work/$case.log" "$1" || fail "message boxes"; }
# Every file below a folder with its SHA-256 (the temporary folder, where the driver logs, left out).
listing() {
  python3 - "$1" "$TEMP_U" <<'PY'
import hashlib, os, sys
root, temp = sys.argv[1], os.path.realpath(sys.argv[2])
for d, dirs, files in os.walk(root):
    dirs[:] = sorted(x for x in dirs if os.path.realpath(os.path.join(d, x)) != temp)
    print("dir", os.path.relpath(d, root))
    for f in sorted(files):
        p = os.path.join(d, f)
        with open(p, "rb") if os.path.isfile(p) else open(os.devnull, "rb") as h:
            print(hashlib.sha256(h.read()).hexdigest(), os.path.relpath(p, root))
PY
}
gone_everything() {
  [ ! -e "$DIR_U" ] || fail "install folder still there"
  [ ! -e "$LNK_DESKTOP" ] || fail "Desktop shortcut still there"
  [ ! -e "$LNK_MENU" ] || fail "Start-menu shortcut still there"
  if registered; then fail "registration still there"; fi
}
kept_everything() {
  [ -f "$DIR_U/KRV Stage Forge.exe" ] || fail "install folder touched"
  [ -f "$LNK_DESKTOP" ] && [ -f "$LNK_MENU" ] || fail "a shortcut was deleted"
  registered || fail "registration deleted"
}

CONFIRM="Supprimer KRV Stage Forge de ce PC ?"$'\r\n\r\n'"Dossier : $DIR_W"$'\r\n\r\n'"Tes réglages (jeux, webhooks) seront supprimés eux aussi."
DONE="KRV Stage Forge a été désinstallé."
leftover() { echo "KRV Stage Forge a été retiré de Windows, mais des fichiers restent dans :"$'\r\n'"$1"$'\r\n\r\n'"Ferme le logiciel s'il est encore ouvert, puis supprime ce dossier à la main."; }
notfound() { echo "Aucune installation de KRV Stage Forge n'a été trouvée dans ce dossier :"$'\r\n'"$1"$'\r\n\r\n'"Rien n'a été supprimé."; }

case=confirmed
layout
start "$DIR_W\\$UNINST" -uninstall
krv_answer "Désinstaller KRV Stage Forge" y || fail "no confirmation"
krv_shot "$work/done.png" 2>/dev/null || true
krv_answer "KRV Stage Forge" Return || fail "no done box"
if wait_ends 2; then
  check_status
  gone_everything
  [ -f "$TEMP_U/krv-desinstallation.exe" ] || fail "no relocated copy"
  python3 - "$LOG" "$DIR_W" "$TEMP_W" <<'PY' || fail "second stage not started as expected"
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8")]
second = [l for l in lines if "args" in l and "-fromtemp" in l["args"]][0]
assert second["args"] == ["-uninstall", "-fromtemp", "-dir", sys.argv[2]], second
assert second["self"].lower() == (sys.argv[3] + "\\krv-desinstallation.exe").lower(), second
assert second["cwd"].lower().rstrip("\\") == sys.argv[3].lower(), second
PY
  boxes "$(krv_json "$CONFIRM" "$DONE")"
fi

case=silent-other-dir
layout
OTHER_U="$P/AppData/Local/Programs/Autre"
mkdir -p "$OTHER_U"
echo "MZ app" >"$OTHER_U/KRV Stage Forge.exe"
before=$(listing "$P/AppData/Local/Programs")
start "$DIR_W\\$UNINST" -uninstall -dir "$WP\\AppData\\Local\\Programs\\Autre" /SILENT
if wait_ends 1; then
  check_status 2
  kept_everything
  [ "$before" = "$(listing "$P/AppData/Local/Programs")" ] || fail "an installation changed"
  [ "$(grep -c '"args"' "$LOG")" = 1 ] || fail "relocated despite the refusal"
  boxes '[]'
fi
rm -rf "$OTHER_U"

case=silent
layout
start "$DIR_W\\$UNINST" -uninstall /SILENT
if wait_ends 2; then
  check_status
  gone_everything
  python3 - "$LOG" "$DIR_W" <<'PY' || fail "second stage not started with -silent"
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8")]
second = [l for l in lines if "args" in l and "-fromtemp" in l["args"]][0]
# The waiting first stage names itself, so that the copy removes its file once it has ended.
args = second["args"]
assert args[:6] == ["-uninstall", "-fromtemp", "-dir", sys.argv[2], "-silent", "-parent"], second
assert len(args) == 7 and args[6].isdigit() and int(args[6]) > 0, second
PY
  boxes '[]'
fi

case=fromtemp-capitals
layout
mkdir -p "$TEMP_U/outil"
cp "$DRIVER" "$TEMP_U/outil/driver.exe"
start "$TEMP_W\\outil\\driver.exe" -uninstall -FROMTEMP -dir "$DIR_W"
krv_answer "Désinstaller KRV Stage Forge" y || fail "no confirmation"
krv_answer "KRV Stage Forge" Return || fail "no done box"
if wait_ends 1; then
  check_status
  gone_everything
  [ "$(grep -c '"args"' "$LOG")" = 1 ] || fail "relocated despite -FROMTEMP"
  boxes "$(krv_json "$CONFIRM" "$DONE")"
fi

case=file-in-use
layout
cp "$KRV_BUILD_DIR/tools/sleeper.exe" "$DIR_U/garde.exe"
"$wine" "$DIR_W\\garde.exe" 120 >/dev/null 2>&1 &
holder=$!
sleep 2
start "$TEMP_W\\outil\\driver.exe" -uninstall -fromtemp -dir "$DIR_W"
krv_answer "Désinstaller KRV Stage Forge" y || fail "no confirmation"
krv_wait_box "KRV Stage Forge" 30 >/dev/null && krv_shot "$KRV_BUILD_DIR/uninstall-leftover.png"
krv_answer "KRV Stage Forge" Return || fail "no leftover box"
if wait_ends 1; then
  check_status 8
  [ -f "$DIR_U/garde.exe" ] || fail "the file in use is gone"
  [ ! -e "$LNK_DESKTOP" ] && [ ! -e "$LNK_MENU" ] || fail "shortcuts left"
  if registered; then fail "registration left"; fi
  [ "$(grep -c '"pause":700' "$LOG")" = 5 ] || fail "expected a pause after each of five failed attempts: $(grep -c pause "$LOG")"
  boxes "$(krv_json "$CONFIRM" "$(leftover "$DIR_W")")"
fi
kill "$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true
holder=

case=already-gone
layout
rm -rf "$DIR_U"
start "$TEMP_W\\outil\\driver.exe" -uninstall -fromtemp -dir "$DIR_W"
krv_answer "Désinstaller KRV Stage Forge" y || fail "no confirmation"
krv_answer "KRV Stage Forge" Return || fail "no done box"
if wait_ends 1; then
  check_status
  gone_everything
  boxes "$(krv_json "$CONFIRM" "$DONE")"
fi

# Folders that hold the user's files but no installation: nothing of them goes, and neither the
# registration nor the shortcuts of the real installation.
for target in "user-files|$P/Documents/Mes fichiers|$WP\\Documents\\Mes fichiers" \
              "drive-root|$WINEPREFIX/drive_c|C:\\" \
              "profile|$P|$WP"; do
  IFS='|' read -r name unix win <<<"$target"
  for mode in "" -silent; do
    case="safety-$name${mode}"
    layout
    mkdir -p "$P/Documents/Mes fichiers/Photos"
    printf 'à garder\n' >"$P/Documents/Mes fichiers/notes é.txt"
    head -c 4096 /dev/urandom >"$P/Documents/Mes fichiers/Photos/vacances.jpg"
    before=$(listing "$unix")
    start "$TEMP_W\\outil\\driver.exe" -uninstall -fromtemp -dir "$win" $mode
    [ -n "$mode" ] || krv_answer "KRV Stage Forge" Return || fail "no box"
    if wait_ends 1; then
      check_status 2
      after=$(listing "$unix")
      [ "$before" = "$after" ] || fail "files changed in $win: $(diff <(echo "$before") <(echo "$after") | head -5)"
      kept_everything
      if [ -n "$mode" ]; then boxes '[]'; else boxes "$(krv_json "$(notfound "$win")")"; fi
    fi
  done
done

echo "uninstall scenarios: $failures failure(s)"
[ "$failures" = 0 ]
