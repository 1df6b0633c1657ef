#!/usr/bin/env bash
# The demo as a user runs it: the real Linux window under Xvfb, "Installer" clicked with the
# pointer, a real download from the loopback server, real extraction, this machine's Node.js and
# real npm (a package from the npm registry), the finished screen, then "Lancer KRV Stage Forge".
# Pictures of each screen go to <build>/screenshots/demo-*.png. Then the same program headless
# ("-silent", no display at all): an update over it, an install into "-dir", and a dead server
# that ends with status 1 and changes nothing; every run appends to the one install log.
# ctest-cost: 90
set -euo pipefail
[ "$KRV_TARGET" = linux ] || exit 77
support=$KRV_SOURCE_DIR/tests/support
work=$(mktemp -d /tmp/krv-demo-test.XXXXXX)
shots=$KRV_BUILD_DIR/screenshots
mkdir -p "$shots" "$work/home" "$work/tmp"
. "$support/xvfb.sh"
start_xvfb 1280x800
. "$support/demo_server.sh"
krv_demo_serve "$work" "$KRV_BUILD_DIR" --deps registry
trap 'krv_demo_stop; stop_xvfb; rm -rf "$work"' EXIT
export HOME=$work/home LOCALAPPDATA=$work/home/.local/share TMPDIR=$work/tmp
dir=$LOCALAPPDATA/Programs/KRV\ Stage\ Forge

# The 760 x 620 window is centred on the 1280 x 800 screen.
left=260 top=90
shot() { import -window root -crop 760x620+$left+$top +repage "$shots/demo-$1.png"; }
click() { xdotool mousemove $((left + $1)) $((top + $2)) click 1; }
wait_for() {  # wait_for <seconds> <test...>
  local n=$(( $1 * 10 )); shift
  for _ in $(seq "$n"); do "$@" && return 0; sleep 0.1; done
  return 1
}
page_painted() {  # the page's dark background low in the footer, not the bare screen
  local c
  c=$(import -window root -crop 1x1+$((left + 380))+$((top + 600)) -depth 8 txt:- 2>/dev/null | tail -n1 | grep -o '#[0-9A-F]\{6\}' || true)
  [ -n "$c" ] && [ "$c" != "#000000" ] && [ $((16#${c:1:2})) -lt 60 ]
}

"$KRV_BUILD_DIR/krv-setup" > "$work/setup.log" 2>&1 &
pid=$!
wait_for 60 page_painted || { echo "the window did not appear"; cat "$work/setup.log"; exit 1; }
sleep 1
shot welcome
click 674 573          # "Installer"
sleep 1.5
shot working
wait_for 300 test -f "$dir/Désinstaller KRV Stage Forge.exe" || { echo "installation did not finish"; shot stuck; exit 1; }
sleep 2
shot finished

# The installed tree: product, both components with their registry dependency, the uninstaller copy.
for f in "KRV Stage Forge.exe" server/package.json agent/package.json \
         server/node_modules/is-number/package.json agent/node_modules/is-number/package.json; do
  [ -f "$dir/$f" ] || { echo "missing after installation: $f"; exit 1; }
done
cmp "$KRV_BUILD_DIR/krv-setup" "$dir/Désinstaller KRV Stage Forge.exe"
[ ! -e "$TMPDIR/krv-stage-forge-setup" ] || { echo "work folder left behind"; exit 1; }

click 493 573          # "Lancer KRV Stage Forge"
wait_for 30 test -f "$dir/lance.txt" || { echo "the product did not start"; exit 1; }
wait_for 30 bash -c "! kill -0 $pid 2>/dev/null" || { echo "the window did not close"; exit 1; }
wait "$pid"
echo "installed, launched, closed with status $?"
# The window run, first screen to launch, printed no sanitizer report of any kind.
if grep -E "runtime error:|Sanitizer" "$work/setup.log"; then echo "sanitizer report during the window run"; exit 1; fi

# Headless: no display, so a window could not even be tried.
log=$TMPDIR/krv-stage-forge-setup.log
headless() { env -u DISPLAY -u WAYLAND_DISPLAY "$KRV_BUILD_DIR/krv-setup" "$@"; }
tree_state() { (cd "$1" && find . -path ./server/node_modules -prune -o -path ./agent/node_modules -prune -o -type f -print0 | sort -z | xargs -0 md5sum); }
rm -f "$dir/lance.txt"
before_lines=$(wc -l < "$log")
status=0; headless -SILENT 2> "$work/update.err" || status=$?
[ "$status" = 0 ] || { echo "headless update ended with $status"; cat "$work/update.err"; exit 1; }
grep -qx "Installation terminée" "$work/update.err" || { echo "no final phase on stderr"; cat "$work/update.err"; exit 1; }
cmp "$KRV_BUILD_DIR/krv-setup" "$dir/Désinstaller KRV Stage Forge.exe"
[ ! -e "$dir/lance.txt" ] || { echo "the headless run started the product"; exit 1; }
[ "$(wc -l < "$log")" -gt "$before_lines" ] || { echo "the headless run did not append to the log"; exit 1; }
grep -q "mode installation sans fenêtre | arguments : -SILENT" "$log"
grep -q "fin 100 % | Installation terminée | KRV Stage Forge est installé dans $dir" "$log"
grep -q "mode fenêtre | arguments : (aucun)" "$log" || { echo "the window run is not in the log"; exit 1; }
# The component installs: node's full path, npm's arguments, and how they ended.
grep -q "programme \"$(readlink -f "$(command -v node)")\" .*npm-cli.js\"\? install --omit=dev --no-audit --no-fund | exit status 0" "$log" \
  || { echo "npm runs missing from the log"; grep programme "$log"; exit 1; }

other=$work/autre\ dossier
status=0; headless /silent -dir "  $other  " 2> "$work/other.err" || status=$?
[ "$status" = 0 ] || { echo "headless -dir install ended with $status"; cat "$work/other.err"; exit 1; }
for f in "KRV Stage Forge.exe" server/node_modules/is-number/package.json agent/node_modules/is-number/package.json \
         "Désinstaller KRV Stage Forge.exe"; do
  [ -f "$other/$f" ] || { echo "missing after headless -dir install: $f"; exit 1; }
done

# A dead server: status 3 (the network), the error on stderr and in the log, the installation untouched.
state=$(tree_state "$dir")
printf 'KRV_DOMAIN=127.0.0.1:1\n' > "$KRV_DEMO_ENV"
status=0; headless -silent 2> "$work/dead.err" || status=$?
[ "$status" = 3 ] || { echo "headless run against a dead server ended with $status"; cat "$work/dead.err"; exit 1; }
grep -q "^Erreur : Téléchargement impossible : " "$work/dead.err" || { echo "no error on stderr"; cat "$work/dead.err"; exit 1; }
grep -q "erreur | Téléchargement impossible : " "$log" || { echo "no error in the log"; tail "$log"; exit 1; }
[ "$(tree_state "$dir")" = "$state" ] || { echo "the failed headless run changed the installation"; exit 1; }

# npm fails for a component: status 6, and the log holds the error and the failing command.
printf 'KRV_DOMAIN=127.0.0.1:%s\n' "$KRV_SERVER_PORT" > "$KRV_DEMO_ENV"
python3 "$support/make_product.py" "$work/served/api/telecharger/logiciel" --deps local --fail-npm
status=0; headless -silent -dir "$work/échec" 2> "$work/npm.err" || status=$?
[ "$status" = 6 ] || { echo "headless run with a failing npm ended with $status"; cat "$work/npm.err"; exit 1; }
grep -q "^Erreur : Installation des composants impossible (server) : " "$work/npm.err" || { cat "$work/npm.err"; exit 1; }
grep -q "erreur | Installation des composants impossible (server) : " "$log" || { echo "npm error not in the log"; tail "$log"; exit 1; }
grep -q "npm-cli.js\"\? install --omit=dev --no-audit --no-fund | exit status [1-9][0-9]* | sortie : .*does-not-exist" "$log" \
  || { echo "the failing npm run is not in the log"; grep programme "$log" | tail -3; exit 1; }
echo "headless: update 0, -dir install 0, dead server 3 with the installation unchanged, failing npm 6 and logged"

# The user's folders are read once at start: without a profile, or with a relative temporary
# folder, the run stops before anything is made (nothing under the current folder either).
mkdir -p "$work/cwd"
for case in "-u HOME|Erreur : Dossier du profil introuvable : HOME ne donne pas un chemin complet." \
            "TMPDIR=relatif|Erreur : Dossier temporaire introuvable : impossible de préparer le téléchargement."; do
  change=${case%%|*} want=${case#*|}
  status=0
  (cd "$work/cwd" && env -u DISPLAY -u WAYLAND_DISPLAY -u USERPROFILE $change "$KRV_BUILD_DIR/krv-setup" -silent -dir "$work/jamais") \
    2> "$work/nofolder.err" || status=$?
  [ "$status" = 1 ] || { echo "$change: ended with $status"; cat "$work/nofolder.err"; exit 1; }
  grep -qxF "$want" "$work/nofolder.err" || { echo "$change: wrong error"; cat "$work/nofolder.err"; exit 1; }
done
[ -z "$(ls -A "$work/cwd")" ] || { echo "something was made under the current folder"; ls -AR "$work/cwd"; exit 1; }
[ ! -e "$work/jamais" ] || { echo "the install folder was made without a context"; exit 1; }
echo "no profile, relative temporary folder: status 1, worded, nothing made"
