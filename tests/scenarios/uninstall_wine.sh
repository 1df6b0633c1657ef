#!/usr/bin/env bash
# The uninstaller under Wine: a real installation laid out in the prefix and registered with
# reg.exe, both shortcut files, the real message boxes answered on a virtual screen (their texts
# read from Wine's +msgbox trace), through the uninstall_driver tool, which runs the flow as the
# entry does for "-uninstall" and logs each stage's start, pauses and end.
set -euo pipefail
[ "${KRV_TARGET:-}" = windows ] || exit 77
. "$KRV_SOURCE_DIR/tests/support/boxes.sh"

work=$(mktemp -d)
krv_display_start
holder=
trap '[ -n "$holder" ] && kill "$holder" 2>/dev/null; krv_display_stop; rm -rf "$work"' EXIT

wine=$KRV_WINE_RUN
"$wine" cmd /c exit 0 >/dev/null 2>&1
krv_wine_real_user_folders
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
LOG="$TEMP_U/uninstall-driver.jsonl"
DRIVER="$KRV_BUILD_DIR/tools/uninstall_driver.exe"
failures=0

fail() {
  echo "FAIL [$case]: $*" >&2
  failures=$((failures + 1))
}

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
  local n=$1 i
  for i in $(seq 1 300); do
    [ "$(grep -c '"end"' "$LOG" 2>/dev/null || true)" -ge "$n" ] && [ -f "$work/$case.rc" ] && return 0
    sleep 0.2
  done
  fail "the flow did not end ($n ends expected): $(cat "$LOG" 2>/dev/null)"
  return 1
}

check_status() { [ "$(cat "$work/$case.rc")" = 0 ] || fail "exit status $(cat "$work/$case.rc")"; }
boxes() { krv_expect_boxes "$work/$case.log" "$1" || fail "message boxes"; }
json() { python3 -c 'import json,sys; print(json.dumps(sys.argv[1:], ensure_ascii=False))' "$@"; }
listing() { (cd "$1" && find . -path ./Temp -prune -o -print0 | sort -z | xargs -0 -I{} sh -c 'if [ -f "{}" ]; then sha256sum "{}"; else echo "dir {}"; fi'); }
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
  boxes "$(json "$CONFIRM" "$DONE")"
fi

echo "uninstall scenarios: $failures failure(s)"
[ "$failures" = 0 ]
