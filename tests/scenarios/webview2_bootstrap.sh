#!/usr/bin/env bash
# The runtime bootstrap mode under Wine, through the webview2_driver tool (the program's own
# runRuntimeBootstrap, its bootstrapper fetched from a loopback address): the real boxes answered
# on a virtual screen, the real HTTPS download, stand-in bootstrappers signed with a throwaway
# code-signing CA that only this run trusts (added to the bundle bind-mounted for Wine, see
# tests/support/README.md). Declining the offer and a dead server are the product exe's in
# entry_handover.sh and the unit tests'.
# ctest-cost: 160
set -euo pipefail
[ "${KRV_TARGET:-}" = windows ] || exit 77
# Each case waits for the session to end, so no server is kept between programs.
unset KRV_WINE_KEEP_SERVER
. "$KRV_SOURCE_DIR/tests/support/server.sh"
. "$KRV_SOURCE_DIR/tests/support/boxes.sh"

work=$(mktemp -d)
"$KRV_SOURCE_DIR/tests/support/make_signed_standins.sh" "$KRV_BUILD_DIR/tools/bootstrapper_standin.exe" "$work/files"
krv_server_start "$work" --dir "$work/files"
cat "$work/files/codesign-ca.crt" >>"$KRV_SERVER_BUNDLE"
krv_display_start
trap 'krv_server_stop; krv_display_stop; rm -rf "$work"' EXIT

wine=$KRV_WINE_RUN
krv_wine_user
SETUP="$TEMP_U/MicrosoftEdgeWebview2Setup.exe"
DRIVER_LOG="$TEMP_U/webview2-driver.jsonl"
STANDIN_LOG="$TEMP_U/webview2-standin.jsonl"
OFFER="Windows a besoin du composant « WebView2 » (Microsoft Edge) pour afficher KRV Stage Forge."$'\r\n\r\n'"L'installer maintenant ? Le téléchargement vient de Microsoft."

# Runs the driver on url, answering the offer with key and any error box with Return; waits for
# every process of the prefix to end, a restarted copy included.
bootstrap() {
  local url=$1 key=$2 exit_code=${3:-0}
  rm -f "$DRIVER_LOG" "$STANDIN_LOG"
  echo "$exit_code" >"$TEMP_U/webview2-standin-exit.txt"
  (
    set +e
    krv_with_test_ca env WINEDEBUG=+msgbox "$wine" "$KRV_BUILD_DIR/tools/webview2_driver.exe" "$url" \
      >/dev/null 2>"$work/$case.log"
    echo $? >"$work/$case.rc"
  ) &
  local runner=$!
  krv_answer "KRV Stage Forge" "$key" || fail "no offer"
  if [ "$key" = y ]; then
    # An error box, if any, has the same title.
    local i
    for i in $(seq 1 150); do
      grep -q '"result"' "$DRIVER_LOG" 2>/dev/null && break
      if xdotool search --onlyvisible --name '^KRV Stage Forge$' >/dev/null 2>&1; then
        krv_answer "KRV Stage Forge" Return
      fi
      sleep 0.2
    done
  fi
  wait "$runner"
  [ "$(cat "$work/$case.rc")" = 0 ] || fail "exit status $(cat "$work/$case.rc")"
  timeout 60 /usr/lib/wine/wineserver -w || fail "processes still running after 60 s"
}

result() { python3 -c 'import json,sys; print([json.loads(l)["result"] for l in open(sys.argv[1]) if "result" in l])' "$DRIVER_LOG"; }
restarts() { python3 -c 'import json,sys; print(sum(1 for l in open(sys.argv[1]) if json.loads(l).get("args") == []))' "$DRIVER_LOG"; }
standin_runs() { [ -f "$STANDIN_LOG" ] && cat "$STANDIN_LOG" || true; }

case=installed
bootstrap "$KRV_SERVER_URL/good.exe" y 0
[ "$(result)" = "[True]" ] || fail "result $(result)"
[ "$(standin_runs)" = '["/silent","/install"]' ] || fail "bootstrapper runs: $(standin_runs)"
cmp -s "$SETUP" "$work/files/good.exe" || fail "downloaded file differs"
[ "$(restarts)" = 1 ] || fail "restarted copies: $(restarts)"
krv_expect_boxes "$work/$case.log" "$(krv_json "$OFFER")" || fail "boxes"

# A bootstrapper left by an earlier attempt is replaced; this one fails.
case=leftover-overwritten
head -c 100000 /dev/urandom >"$SETUP"
bootstrap "$KRV_SERVER_URL/good.exe" y 3
cmp -s "$SETUP" "$work/files/good.exe" || fail "the earlier file was not replaced"
[ "$(result)" = "[False]" ] || fail "result $(result)"
[ "$(standin_runs)" = '["/silent","/install"]' ] || fail "bootstrapper runs: $(standin_runs)"
[ "$(restarts)" = 0 ] || fail "restarted after a failure"
krv_expect_boxes "$work/$case.log" "$(krv_json "$OFFER" "Installation de WebView2 impossible : exit status 3")" || fail "boxes"

case=not-found
bootstrap "$KRV_SERVER_URL/status/404" y
krv_expect_boxes "$work/$case.log" "$(krv_json "$OFFER" "Téléchargement impossible : le serveur a répondu 404")" || fail "boxes"

# Downloaded code whose signature does not hold is never run.
for refused in "unsigned|le fichier téléchargé n'est pas signé" \
               "other-signer|le fichier téléchargé n'est pas signé par Microsoft Corporation" \
               "self-signed|la signature du fichier téléchargé ne vient pas d'une autorité de confiance" \
               "tampered|le fichier téléchargé a été modifié après sa signature"; do
  IFS='|' read -r name cause <<<"$refused"
  case=$name
  bootstrap "$KRV_SERVER_URL/$name.exe" y 0
  [ "$(result)" = "[False]" ] || fail "result $(result)"
  [ -z "$(standin_runs)" ] || fail "a refused bootstrapper ran: $(standin_runs)"
  [ "$(restarts)" = 0 ] || fail "restarted"
  krv_expect_boxes "$work/$case.log" "$(krv_json "$OFFER" "Installation de WebView2 impossible : $cause")" || fail "boxes"
done

echo "runtime bootstrap scenarios: $failures failure(s)"
[ "$failures" = 0 ]
