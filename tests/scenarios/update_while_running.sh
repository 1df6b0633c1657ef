#!/usr/bin/env bash
# An update while the user works, on the real program (the Linux build, or the product exe
# headless under Wine): the installed product keeps running until the switch; what the user
# edits or writes in the folder while npm runs is in the new installation, with its times and
# permissions; links stay links and what they point at is untouched, by the update and by the
# uninstall. Then a run killed in the middle of its switch is recovered by a start that spells
# the folder another way.
# ctest-cost: linux 30 windows 210
set -euo pipefail
# On Linux a mount point inside the installation stands for a file another program holds: its
# rename fails as busy, so the switch waits there. Mounts stay in a namespace of this scenario's.
if [ "$KRV_TARGET" = linux ] && [ -z "${KRV_OWN_MOUNTS:-}" ]; then
  exec unshare -m --propagation private env KRV_OWN_MOUNTS=1 bash "$0" "$@"
fi
. "$KRV_SOURCE_DIR/tests/support/server.sh"
. "$KRV_SOURCE_DIR/tests/support/tree_state.sh"
. "$KRV_SOURCE_DIR/tests/support/poll.sh"
support=$KRV_SOURCE_DIR/tests/support
work=$(mktemp -d /tmp/krv-update-running.XXXXXX)
failures=0
fail() { echo "FAIL [$case]: $*" >&2; failures=$((failures + 1)); }
mkdir -p "$work/products" "$work/served/api/telecharger"
serve() { cp "$work/products/$1.zip" "$work/served/api/telecharger/logiciel"; }

# npm held at its start while the gate is closed: the update then stays in its npm stage for as
# long as the user acts, with no switch in the product. Open unless a case closes it.
gate=$work/npm-gate
touch "$gate.open"
hold_npm() {  # hold_npm <npm folder>: its npm-cli.js waits for the gate, then runs as it was
  local bin=$1/bin
  mv "$bin/npm-cli.js" "$bin/npm-cli-real.js"
  cat > "$bin/npm-cli.js" <<EOF
const fs = require('fs');
fs.writeFileSync(String.raw\`$gate_native.waiting\`, '');
const wait = setInterval(() => {
  if (!fs.existsSync(String.raw\`$gate_native.open\`)) return;
  clearInterval(wait);
  require('./npm-cli-real.js');
}, 100);
EOF
}

if [ "$KRV_TARGET" = windows ]; then
  . "$support/boxes.sh"
  wine=$KRV_WINE_RUN
  krv_wine_user
  fail() { echo "FAIL [$case]: $*" >&2; failures=$((failures + 1)); }
  winpath() { local p=${1//\//\\}; echo "Z:$p"; }
  parent="$P/Apps"
  dir="$parent/KRV Stage Forge"
  dir_native="$WP\\Apps\\KRV Stage Forge"
  # The same folder in capitals and through the drive Wine maps to the Unix root.
  dir_other="${WP^^}\\APPS\\KRV STAGE FORGE"
  app=$KRV_BUILD_DIR/tools/sleeper.exe
  gate_native=$(winpath "$gate")
  cleanup() {
    krv_server_stop
    "$wine" reg delete "$KEY" /f >/dev/null 2>&1 || true
    timeout 20 /usr/lib/wine/wineserver -k 2>/dev/null || true
    rm -rf "$work" "$parent"
  }
  run_setup() { krv_with_test_ca "$wine" "$(winpath "$exe")" -silent -dir "$1" < /dev/null; }
  uninstall() { "$wine" "$(winpath "$dir/Désinstaller KRV Stage Forge.exe")" -uninstall -silent < /dev/null; }
  # The product as its shortcut starts it: the exe in the folder, its working folder there too.
  start_product() { (cd "$dir" && "$wine" "$(winpath "$dir/KRV Stage Forge.exe")" 120 "$(winpath "$1")" >/dev/null 2>&1 &); }
  # Frozen at once: on a loaded machine taskkill can take longer than the retries it must land in.
  kill_setup() { krv_wine_taskkill "$runner" KRVStageForgeSetup.exe node.exe reg.exe; }
else
  [ "$KRV_TARGET" = linux ] || exit 77
  export HOME=$work/home LOCALAPPDATA=$work/home/local TMPDIR=$work/tmp
  mkdir -p "$HOME" "$TMPDIR" "$work/bin"
  cp "$KRV_BUILD_DIR/krv-setup" "$work/bin/"
  exe=$work/bin/krv-setup
  parent=$work/apps
  dir="$parent/KRV Stage Forge"
  dir_native=$dir
  # The same folder through a link to the folder holding it.
  ln -s apps "$work/par-un-lien"
  dir_other="$work/par-un-lien/KRV Stage Forge"
  app=$KRV_BUILD_DIR/tools/sleeper
  gate_native=$gate
  cleanup() { krv_server_stop; pkill -f "$parent/" 2>/dev/null || true; rm -rf "$work"; }
  run_setup() { krv_with_test_ca "$exe" -silent -dir "$1"; }
  uninstall() { "$dir/Désinstaller KRV Stage Forge.exe" -uninstall -silent; }
  start_product() { (cd "$dir" && "$dir/KRV Stage Forge.exe" 120 "$1" >/dev/null 2>&1 &); }
  kill_setup() { pkill -KILL -f "$work/bin/krv-setup" 2>/dev/null || true; }
fi
trap cleanup EXIT

python3 "$support/make_product.py" "$work/products/v1.zip" --deps local --app "$app"
python3 "$support/make_product.py" "$work/products/v2.zip" --deps local --app "$app" --small-files 200
krv_server_start "$work/server" --dir "$work/served"
trap cleanup EXIT  # in place of the server's own

# The Node.js the update finds first on the search path, with its npm held at the gate.
if [ "$KRV_TARGET" = windows ]; then
  krv_wine_product "$work"
  mkdir -p "$work/held-node"
  (cd "$work/held-node" && unzip -qo "$KRV_BUILD_DIR/fixtures/node/windows/node-v22.20.0-win-x64.zip")
  nodedir=$work/held-node/node-v22.20.0-win-x64
  hold_npm "$nodedir/node_modules/npm"
  WINEPATH="$(winpath "$nodedir");$WINEPATH"
else
  nodedir=$work/held-node/bin
  npmdir=$(dirname "$(dirname "$(readlink -f "$(command -v npm)")")")
  mkdir -p "$nodedir" "$work/held-node/lib/node_modules/npm/bin"
  ln -s "$(readlink -f "$(command -v node)")" "$nodedir/node"
  for f in "$npmdir"/*; do [ "$(basename "$f")" = bin ] || ln -s "$f" "$work/held-node/lib/node_modules/npm/"; done
  cp "$npmdir/bin/npm-cli.js" "$work/held-node/lib/node_modules/npm/bin/"
  hold_npm "$work/held-node/lib/node_modules/npm"
  export PATH="$nodedir:$PATH"
  printf 'KRV_DOMAIN=127.0.0.1:%s\r\n' "$KRV_SERVER_PORT" > "$(dirname "$exe")/serveur.env"
fi

# stamps <root> <path>...: each path's kind, size, SHA-256, modification time and permissions,
# a link's target: what the user's files must keep through the update.
stamps() {
  local root=$1 p
  shift
  for p in "$@"; do
    if [ -L "$root/$p" ]; then echo "$p -> $(readlink "$root/$p")"
    elif [ -f "$root/$p" ]; then echo "$p $(stat -c '%s %Y %a' "$root/$p") $(sha256sum < "$root/$p" | cut -c1-16)"
    else echo "$p (absent)"; fi
  done
}
beat() { cat "$1" 2>/dev/null || echo 0; }
# beats <file>: whether the product's heartbeat still moves.
beats() { local a; a=$(beat "$1"); sleep 0.5; [ "$(beat "$1")" != "$a" ]; }

case="the installed version"
serve v1
run_setup "$dir_native" < /dev/null 2> "$work/v1.err" || fail "install of v1: $(cat "$work/v1.err")"
# The user's own files: private and old, beside the product's and inside a product folder.
echo "mes notes" > "$dir/mes-notes.txt"
echo '{"scène":1}' > "$dir/server/mes-reglages.json"
chmod 600 "$dir/mes-notes.txt"
chmod 640 "$dir/server/mes-reglages.json"
touch -d '2024-03-01 10:00' "$dir/mes-notes.txt" "$dir/server/mes-reglages.json"
links=()
if [ "$KRV_TARGET" = linux ]; then
  # Links to a folder of the user's elsewhere, beside and inside the product's files, and back up
  # to the installation and to the folder holding it.
  mkdir -p "$work/Mes vidéos"
  echo "images" > "$work/Mes vidéos/clip.mp4"
  ln -s "$work/Mes vidéos" "$dir/mes-videos"
  ln -s "$work/Mes vidéos" "$dir/server/medias"
  ln -s .. "$dir/server/boucle"
  ln -s "$parent" "$dir/retour"
  links=(mes-videos server/medias server/boucle retour)
  videos_before=$(krv_tree_state "$work/Mes vidéos"; stat -c '%Y %a' "$work/Mes vidéos/clip.mp4")
fi
start_product "$work/beat"
for _ in $(seq 1 300); do [ -s "$work/beat" ] && break; sleep 0.1; done
beats "$work/beat" || fail "the product does not run from its folder"

case="an update while the user works"
serve v2
rm -f "$gate.waiting" "$gate.open"
(run_setup "$dir_native" < /dev/null 2> "$work/v2.err"; echo $? > "$work/v2.status") &
runner=$!
for _ in $(seq 1 1200); do [ -e "$gate.waiting" ] || ! kill -0 "$runner" 2>/dev/null && break; sleep 0.1; done
[ -e "$gate.waiting" ] || fail "npm never started: $(cat "$work/v2.err")"
# While npm runs: the product still runs, and the user edits a file, writes new ones.
beats "$work/beat" || fail "the product was stopped before the switch"
[ ! -e "$dir.krv-setup-journal/journal" ] || grep -q '^phase=staging$' "$dir.krv-setup-journal/journal" ||
  fail "the switch began before npm ended"
echo '{"scène":2,"modifiée":"pendant npm"}' > "$dir/server/mes-reglages.json"
echo "écrite pendant npm" > "$dir/nouvelle-scene.json"
mkdir -p "$dir/server/plugins"
echo "module.exports = 1;" > "$dir/server/plugins/mon-plugin.js"
chmod 604 "$dir/nouvelle-scene.json"
users=(mes-notes.txt server/mes-reglages.json nouvelle-scene.json server/plugins/mon-plugin.js "${links[@]}")
before=$(stamps "$dir" "${users[@]}")
touch "$gate.open"
wait "$runner" || true
[ "$(cat "$work/v2.status")" = 0 ] || fail "the update ended with $(cat "$work/v2.status"): $(cat "$work/v2.err")"
grep -q "Arrêt de KRV Stage Forge…" "$work/v2.err" || fail "the stop was not said: $(cat "$work/v2.err")"
after=$(stamps "$dir" "${users[@]}")
[ "$after" = "$before" ] || fail "the user's files changed: $(diff <(echo "$before") <(echo "$after"))"
[ -f "$dir/resources/texts/00/t00001.txt" ] || fail "the new version is not in place"
[ -d "$dir/server/node_modules/server-dep" ] || fail "the new version's components are not installed"
! beats "$work/beat" || fail "the product still runs after the switch"
for p in "${links[@]}"; do [ -L "$dir/$p" ] || fail "$p is no longer a link"; done
if [ "$KRV_TARGET" = linux ]; then
  now=$(krv_tree_state "$work/Mes vidéos"; stat -c '%Y %a' "$work/Mes vidéos/clip.mp4")
  [ "$now" = "$videos_before" ] || fail "the linked folder changed"
fi
ls "$parent" | grep -vx "KRV Stage Forge" | grep -q . && fail "left beside the folder: $(ls "$parent")"

case="uninstall"
uninstall 2> "$work/un.err" || fail "the uninstall failed: $(cat "$work/un.err")"
[ ! -e "$dir" ] || fail "the folder is still there"
if [ "$KRV_TARGET" = linux ]; then
  now=$(krv_tree_state "$work/Mes vidéos"; stat -c '%Y %a' "$work/Mes vidéos/clip.mp4")
  [ "$now" = "$videos_before" ] || fail "the uninstall touched the linked folder"
fi

# Killed in the middle of its switch (kept there by a busy folder of the old version, then killed
# as soon as the journal says the switch began), then started again with the folder spelled
# another way: the start finds the journal through the checked folder and puts the old
# installation back.
case="killed in the switch, recovered through another spelling"
serve v1
run_setup "$dir_native" < /dev/null 2>/dev/null || fail "install of v1 again"
echo "à garder" > "$dir/server/mes-reglages.json"
# What the machine holds of ours: the folder's parent whole and, on Windows, the registration and
# the shortcuts asked of PowerShell since line $1 of its calls.
machine() {
  krv_tree_state "$parent"
  [ "$KRV_TARGET" = windows ] || return 0
  echo "--- registration"
  krv_wine_registration "$work"
  echo "--- shortcuts"
  krv_wine_shortcuts_asked "$1"
}
mark=0
[ "$KRV_TARGET" != windows ] || mark=$(wc -l < "$ps_calls")
old=$(machine "$mark")
serve v2
rm -f "$gate.waiting" "$gate.open"
(run_setup "$dir_native" < /dev/null 2> "$work/kill.err") &
runner=$!
for _ in $(seq 1 1200); do [ -e "$gate.waiting" ] && break; sleep 0.1; done
# An entry of the old version kept busy makes the switch retry it: the kill lands there. (Wine
# renames a folder whose files are open, so there it is a file the switch moves itself.)
if [ "$KRV_TARGET" = windows ]; then
  krv_wine_hold "$(winpath "$dir/KRV Stage Forge.exe")" "$work" || fail "the application could not be held"
else
  mount --bind "$dir/server" "$dir/server"
fi
touch "$gate.open"
krv_deadline switch_by 600
while krv_in_time switch_by; do
  krv_journal_phase "$dir.krv-setup-journal/journal"
  case $KRV_PHASE in moving-old|carrying|placing-new) kill_setup; break ;; esac
  kill -0 "$runner" 2>/dev/null || break
  krv_nap
done
wait "$runner" 2>/dev/null || true
# Where the kill found the run: a switch the kill came too late for is no proof of its undo.
krv_journal_phase "$dir.krv-setup-journal/journal"
phase=$KRV_PHASE
if [ "$KRV_TARGET" = windows ]; then krv_wine_release; else umount "$dir/server"; fi
case $phase in
  moving-old|carrying|placing-new)
    echo "killed in the switch at $phase"
    printf 'KRV_DOMAIN=127.0.0.1:1\r\n' > "$(dirname "$exe")/serveur.env"  # the restart recovers, then fails
    status=0
    run_setup "$dir_other" < /dev/null 2> "$work/restart.err" || status=$?
    [ "$status" = 3 ] || fail "the restart ended with $status: $(cat "$work/restart.err")"
    got=$(machine "$mark")
    [ "$got" = "$old" ] || fail "not the old installation: $(diff <(echo "$old") <(echo "$got") | head -20)"
    ;;
  *) fail "the kill did not land in the switch (journal: ${phase:-none}): $(cat "$work/kill.err")" ;;
esac

echo "update while running: $failures failure(s)"
[ "$failures" = 0 ]
