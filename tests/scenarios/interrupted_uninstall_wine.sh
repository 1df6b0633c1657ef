#!/usr/bin/env bash
# The product's quiet uninstall under Wine, as the registration starts it, cut short (a file held
# open by another program through the whole removal; taskkill /f in the middle of the folder's
# removal, the registration gone by then, while that file keeps the removal retrying), then each
# next run from that same state: the uninstall
# (the registered command while there is one, else the downloaded setup with -dir) finishes it
# with 0, nothing left beside the folder, no registration; an install gives the whole product:
# the folder (paths, sizes, SHA-256), the registration (real reg.exe) and the shortcuts asked are
# a fresh install's.
# ctest-cost: 215
set -euo pipefail
[ "${KRV_TARGET:-}" = windows ] || exit 77
. "$KRV_SOURCE_DIR/tests/support/server.sh"
. "$KRV_SOURCE_DIR/tests/support/boxes.sh"
. "$KRV_SOURCE_DIR/tests/support/tree_state.sh"
support=$KRV_SOURCE_DIR/tests/support
work=$(mktemp -d /tmp/krv-uninstall-wine.XXXXXX)
wine=$KRV_WINE_RUN
krv_wine_user
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
parent="$P/Apps"
dir="$parent/KRV Stage Forge"
dir_w="$WP\\Apps\\KRV Stage Forge"
cleanup() {
  krv_wine_release
  krv_server_stop
  "$wine" reg delete "$KEY" /f >/dev/null 2>&1 || true
  timeout 20 /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$work" "$parent"
}
trap cleanup EXIT

mkdir -p "$work/served/api/telecharger"
python3 "$support/make_product.py" "$work/served/api/telecharger/logiciel" --deps local \
  --app "$KRV_BUILD_DIR/tools/print_args.exe" --small-files 200
krv_server_start "$work/server" --dir "$work/served"
trap cleanup EXIT  # in place of the server's own
krv_wine_product "$work"
calls=$ps_calls

install() { krv_with_test_ca "$wine" "$(winpath "$exe")" -silent -dir "$dir_w" < /dev/null; }
state() { krv_wine_machine_state "$parent" "$work" "$1"; }
# The PowerShell stand-in writes no shortcut: files stand in for them, where the uninstall looks.
put_shortcuts() { mkdir -p "$(dirname "$LNK_DESKTOP")" "$(dirname "$LNK_MENU")"; echo lnk > "$LNK_DESKTOP"; echo lnk > "$LNK_MENU"; }
registered() { "$wine" reg query "$KEY" >/dev/null 2>&1; }
clean_machine() {
  rm -rf "$parent" "$TEMP_U/krv-stage-forge-setup"
  "$wine" reg delete "$KEY" /f >/dev/null 2>&1 || true
}
# put <name>: the machine as it was saved under that name; save <name> keeps it.
save() {
  tar -C "$P" -cf "$work/$1.tar" Apps
  rm -f "$work/$1.reg"
  if registered; then "$wine" reg export "$KEY" "$(winpath "$work/$1.reg")" /y >/dev/null 2>&1 || fail "export"; fi
}
put() {
  clean_machine
  tar -C "$P" -xf "$work/$1.tar"
  [ ! -e "$work/$1.reg" ] || "$wine" reg import "$(winpath "$work/$1.reg")" >/dev/null 2>&1 || fail "import"
}

case=reference
clean_machine
mark=$(wc -l < "$calls")
install 2> "$work/ref.err" || fail "install: $(cat "$work/ref.err")"
fresh=$(state "$mark")
save installed

# cut <how>: the quiet uninstall of the installation, as the registration starts it, cut short.
cut() {
  local how=$1
  put installed
  put_shortcuts
  rm -f "$TEMP_U/krv-desinstallation.exe"
  krv_wine_hold "$(winpath "$dir/server/package.json")" "$work" || fail "the file could not be held"
  rm -f "$work/cut.rc"
  ( status=0; "$wine" "$dir_w\\$UNINST" -uninstall -silent < /dev/null > /dev/null 2> "$work/cut.err" || status=$?
    echo $status > "$work/cut.rc" ) &
  local runner=$! by
  krv_deadline by 120
  while krv_in_time by && kill -0 "$runner" 2>/dev/null; do
    [ "$how" = killed-in-the-removal ] && [ ! -e "$dir/KRV Stage Forge.exe" ] && break
    krv_nap 0.02
  done
  case $how in
    killed-*) krv_wine_taskkill - "$UNINST" krv-desinstallation.exe reg.exe ;;
  esac
  wait "$runner" 2>/dev/null || true
  krv_wine_release
  if [ "$how" = held ]; then
    [ "$(cat "$work/cut.rc" 2>/dev/null)" = 8 ] || fail "status $(cat "$work/cut.rc" 2>/dev/null), not 8: $(cat "$work/cut.err")"
  elif [ "$(cat "$work/cut.rc" 2>/dev/null)" = 8 ]; then
    fail "the uninstall ended before the kill"
  fi
  echo "$case: folder $([ -e "$dir" ] && echo there || echo gone), registration $(registered && echo there || echo gone)"
  save cut
}

for how in held killed-in-the-removal; do
  case="uninstall $how"
  cut "$how"

  case="uninstall after the uninstall $how"
  status=0
  if registered; then
    # The registered quiet command, as Windows runs it: its uninstaller must be there.
    command=$("$wine" reg query "$KEY" /v QuietUninstallString 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ *//p')
    [ "$command" = "\"$dir_w\\$UNINST\" -uninstall -silent" ] || fail "registered command: $command"
    [ -f "$dir/$UNINST" ] || fail "the registration's uninstaller is missing"
    "$wine" "$dir_w\\$UNINST" -uninstall -silent < /dev/null > /dev/null 2> "$work/next.err" || status=$?
  else
    "$wine" "$(winpath "$exe")" -uninstall -silent -dir "$dir_w" < /dev/null > /dev/null 2> "$work/next.err" || status=$?
  fi
  [ "$status" = 0 ] || fail "status $status: $(cat "$work/next.err")"
  [ -z "$(ls -A "$parent" 2>/dev/null)" ] || fail "left: $(ls -A "$parent")"
  ! registered || fail "the registration is left"
  [ ! -e "$LNK_DESKTOP" ] && [ ! -e "$LNK_MENU" ] || fail "a shortcut is left"

  case="install after the uninstall $how"
  put cut
  mark=$(wc -l < "$calls")
  status=0
  install 2> "$work/next.err" || status=$?
  [ "$status" = 0 ] || fail "status $status: $(cat "$work/next.err")"
  got=$(state "$mark")
  [ "$got" = "$fresh" ] || fail "not a fresh install's state: $(diff <(echo "$fresh") <(echo "$got") | head -20)"
done

echo "interrupted uninstalls under Wine: $failures failure(s)"
[ "$failures" = 0 ]
