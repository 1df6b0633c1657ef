#!/usr/bin/env bash
# The product executable itself under Wine, in a prefix of its own with no web-view runtime: what
# its command line hands over to. Without the uninstall switch the runtime offer shows; with it,
# in any letter case and form, the two-stage uninstallation of a registered installation, silent
# and with its boxes answered on a virtual screen (texts read from Wine's +msgbox trace).
# ctest-cost: 60
set -euo pipefail
[ "${KRV_TARGET:-}" = windows ] || exit 77
. "$KRV_SOURCE_DIR/tests/support/boxes.sh"
. "$KRV_SOURCE_DIR/tests/support/tree_state.sh"

work=$(mktemp -d)
export WINEPREFIX="$work/prefix"
WINESERVER=${WINESERVER:-/usr/lib/wine/wineserver}
krv_display_start
trap 'timeout 20 "$WINESERVER" -k 2>/dev/null || true; krv_display_stop; rm -rf "$work"' EXIT

wine=$KRV_WINE_RUN
krv_wine_user
SETUP="$KRV_BUILD_DIR/KRVStageForgeSetup.exe"
BOOTSTRAPPER="$TEMP_U/MicrosoftEdgeWebview2Setup.exe"
RELOCATED="$TEMP_U/krv-desinstallation.exe"
OFFER="Windows a besoin du composant « WebView2 » (Microsoft Edge) pour afficher KRV Stage Forge."$'\r\n\r\n'"L'installer maintenant ? Le téléchargement vient de Microsoft."
CONFIRM="Supprimer KRV Stage Forge de ce PC ?"$'\r\n\r\n'"Dossier : $DIR_W"$'\r\n\r\n'"Tes réglages (jeux, webhooks) seront supprimés eux aussi."
DONE="KRV Stage Forge a été désinstallé."

# Starts the executable in the background, its boxes traced into $work/$case.log and its exit
# status written to $work/$case.rc.
start() {
  rm -f "$work/$case.rc"
  (
    set +e
    WINEDEBUG=+msgbox timeout 120 "$wine" "$@" >/dev/null 2>"$work/$case.log"
    echo $? >"$work/$case.rc"
  ) &
}

# Waits for the started process to end and checks its exit status (0 unless one is named).
first_ended() {
  local i
  for i in $(seq 1 300); do
    if [ -f "$work/$case.rc" ]; then
      [ "$(cat "$work/$case.rc")" = "${1:-0}" ] || fail "exit status $(cat "$work/$case.rc"), not ${1:-0}"
      return 0
    fi
    sleep 0.2
  done
  fail "the process did not end"
  return 1
}

# Waits for every process of the prefix to end, the relocated second stage included.
all_ended() { timeout 60 "$WINESERVER" -w || fail "processes still running after 60 s"; }

registered() { "$wine" reg query "$KEY" >/dev/null 2>&1; }

# An installation as the setup leaves it: application, a file of the user's, the uninstaller copy,
# the registration (written by reg.exe) and both shortcuts.
layout() {
  rm -rf "$DIR_U"
  mkdir -p "$DIR_U/server" "$(dirname "$LNK_DESKTOP")" "$(dirname "$LNK_MENU")"
  cp "$KRV_BUILD_DIR/tools/sleeper.exe" "$DIR_U/KRV Stage Forge.exe"
  printf '{"jeux": ["Élan"]}\n' >"$DIR_U/server/config.json"
  cp "$SETUP" "$DIR_U/$UNINST"
  "$wine" reg add "$KEY" /v DisplayName /t REG_SZ /d "KRV Stage Forge" /f >/dev/null 2>&1
  "$wine" reg add "$KEY" /v InstallLocation /t REG_SZ /d "$DIR_W" /f >/dev/null 2>&1
  "$wine" reg add "$KEY" /v UninstallString /t REG_SZ /d "\"$DIR_W\\$UNINST\" -uninstall" /f >/dev/null 2>&1
  echo lnk >"$LNK_DESKTOP"
  echo lnk >"$LNK_MENU"
  rm -f "$RELOCATED"
  installed || fail "the layout is incomplete"
}

installed() {
  [ -f "$DIR_U/KRV Stage Forge.exe" ] && [ -f "$DIR_U/server/config.json" ] && [ -f "$DIR_U/$UNINST" ] &&
    [ -f "$LNK_DESKTOP" ] && [ -f "$LNK_MENU" ] && registered
}

# Bounded wait until the folder, both shortcuts and the key are all gone.
wait_removed() {
  local i
  for i in $(seq 1 100); do
    if [ ! -e "$DIR_U" ] && [ ! -e "$LNK_DESKTOP" ] && [ ! -e "$LNK_MENU" ] && ! registered; then
      return 0
    fi
    sleep 0.3
  done
  [ ! -e "$DIR_U" ] || fail "install folder still there"
  [ ! -e "$LNK_DESKTOP" ] || fail "Desktop shortcut still there"
  [ ! -e "$LNK_MENU" ] || fail "Start-menu shortcut still there"
  if registered; then fail "registration still there"; fi
  return 1
}

# Without the uninstall switch the window is tried; with no runtime it cannot be made and the
# offer is the only box. No downloads nothing.
case=none
rm -f "$BOOTSTRAPPER"
start "$SETUP"
krv_answer "KRV Stage Forge" n || fail "no offer"
if first_ended; then
  all_ended
  krv_expect_boxes "$work/$case.log" "$(krv_json "$OFFER")" || fail "boxes"
fi
[ ! -e "$BOOTSTRAPPER" ] || fail "the runtime's installer was downloaded after No"
[ ! -e "$RELOCATED" ] || fail "taken as an uninstallation"

# The uninstall switch in another letter case wins over -silent, which then never installs: run
# from a folder that holds no installation, the quiet uninstall removes nothing, shows nothing and
# says so by its status (2, a refused folder), once its relocated copy has ended.
case=case-variant
start "$SETUP" -Uninstall -silent
if first_ended 2; then
  all_ended
  krv_expect_boxes "$work/$case.log" '[]' || fail "boxes"
fi
[ -f "$RELOCATED" ] || fail "not taken as an uninstallation"
[ -f "$SETUP" ] || fail "the setup's own folder lost its file"
if registered; then fail "something was registered"; fi

case=silent
layout
start "$DIR_W\\$UNINST" /uninstall -SILENT
first_ended
wait_removed
all_ended
[ -f "$RELOCATED" ] && cmp -s "$RELOCATED" "$SETUP" || fail "no relocated copy of the executable"
krv_expect_boxes "$work/$case.log" '[]' || fail "boxes"

case=declined
layout
before=$(krv_tree_state "$DIR_U")
start "$DIR_W\\$UNINST" -UNINSTALL
krv_answer "Désinstaller KRV Stage Forge" n || fail "no confirmation"
first_ended
all_ended
installed || fail "something was removed after No"
[ "$(krv_tree_state "$DIR_U")" = "$before" ] || fail "the install folder changed after No"
krv_expect_boxes "$work/$case.log" "$(krv_json "$CONFIRM")" || fail "boxes"

case=confirmed
installed || fail "the installation is not there before the run"
start "$DIR_W\\$UNINST" -uninstall
krv_answer "Désinstaller KRV Stage Forge" y || fail "no confirmation"
krv_wait_box "KRV Stage Forge" 30 >/dev/null && krv_shot "$KRV_BUILD_DIR/entry-uninstall-done.png"
krv_answer "KRV Stage Forge" Return || fail "no done box"
first_ended
wait_removed
all_ended
krv_expect_boxes "$work/$case.log" "$(krv_json "$CONFIRM" "$DONE")" || fail "boxes"

echo "entry hand-over scenarios: $failures failure(s)"
[ "$failures" = 0 ]
