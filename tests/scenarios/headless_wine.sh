#!/usr/bin/env bash
# The product exe itself, headless ("-silent", no window, no box) under Wine: a full install
# from the loopback HTTPS server with the real Windows Node.js and npm and the real reg.exe,
# an update over it, a dead server that ends with status 1 and leaves the installation as it
# was, folders it must refuse (every spelling ends with status 1 and changes nothing), then
# "-uninstall -silent" through the uninstaller copy. Every run appends to the log.
# ctest-cost: 120
set -euo pipefail
[ "${KRV_TARGET:-}" = windows ] || exit 77
. "$KRV_SOURCE_DIR/tests/support/server.sh"
. "$KRV_SOURCE_DIR/tests/support/boxes.sh"
support=$KRV_SOURCE_DIR/tests/support
work=$(mktemp -d /tmp/krv-headless.XXXXXX)
trap 'krv_server_stop; rm -rf "$work"' EXIT
wine=$KRV_WINE_RUN
krv_wine_user
winpath() { local p=${1//\//\\}; echo "Z:$p"; }

# The product's server.
served=$work/served
mkdir -p "$served/api/telecharger"
python3 "$support/make_product.py" "$served/api/telecharger/logiciel" --deps local --app "$KRV_BUILD_DIR/tools/print_args.exe"
krv_server_start "$work/server" --dir "$served"
# The program beside its serveur.env as a user would download it, Node.js, the PowerShell stand-in.
krv_wine_product "$work"

LOG_U="$TEMP_U/krv-stage-forge-setup.log"
headless() {  # headless <case> <args...>: runs the exe, its stderr into $work/<case>.err, status into $status
  local c=$1
  shift
  status=0
  krv_with_test_ca "$wine" "$(winpath "$exe")" "$@" 2> "$work/$c.err" || status=$?
}
# A registration value as stored (reg query prints in the console's code page; export keeps UTF-16).
# Fails when the key cannot be exported or lacks the value, so two failed reads never compare equal.
reg_value() {
  rm -f "$work/key.reg"
  "$wine" reg export "$KEY" "$(winpath "$work/key.reg")" /y >/dev/null 2>&1 || return 1
  python3 - "$work/key.reg" "$1" <<'PY'
import re, sys
text = open(sys.argv[1], "rb").read().decode("utf-16")
for line in text.splitlines():
    m = re.match(r'"((?:[^"\\]|\\.)*)"=(.*)', line)
    if m and m.group(1) == sys.argv[2]:
        v = m.group(2)
        print(re.sub(r'\\(.)', r'\1', v[1:-1]) if v.startswith('"') else v)
        sys.exit(0)
sys.exit(1)
PY
}
snapshot() {
  (cd "$DIR_U" && find . -type f -print0 | sort -z | xargs -0 sha256sum) || return 1
  local v value
  for v in DisplayName DisplayVersion InstallLocation UninstallString QuietUninstallString EstimatedSize; do
    value=$(reg_value "$v") || { echo "$v unreadable in $KEY" >&2; return 1; }
    echo "$v=$value"
  done
}

case=install
headless install -silent
[ "$status" = 0 ] || fail "exit status $status: $(cat "$work/install.err")"
grep -q "^Installation terminée" "$work/install.err" || fail "no final phase on stderr: $(cat "$work/install.err")"
for f in "KRV Stage Forge.exe" server/package.json agent/package.json \
         server/node_modules/server-dep/package.json agent/node_modules/agent-dep/package.json; do
  [ -f "$DIR_U/$f" ] || fail "missing after the install: $f"
done
cmp -s "$exe" "$DIR_U/$UNINST" || fail "the uninstaller copy is not the exe"
[ ! -e "$TEMP_U/krv-stage-forge-setup" ] || fail "work folder left behind"
[ "$(reg_value InstallLocation)" = "$DIR_W" ] || fail "InstallLocation: $(reg_value InstallLocation)"
[ "$(reg_value DisplayName)" = "KRV Stage Forge" ] || fail "DisplayName: $(reg_value DisplayName)"
[ "$(reg_value UninstallString)" = "\"$DIR_W\\$UNINST\" -uninstall" ] || fail "UninstallString: $(reg_value UninstallString)"
[ "$(reg_value QuietUninstallString)" = "\"$DIR_W\\$UNINST\" -uninstall -silent" ] || fail "QuietUninstallString: $(reg_value QuietUninstallString)"
python3 - "$work/ps/powershell-calls.jsonl" "$WP" "$DIR_W" <<'PY' || fail "shortcuts not asked of PowerShell"
import json, sys
calls = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8")]
scripts = [c[-1] for c in calls]
profile, target = sys.argv[2], sys.argv[3] + "\\KRV Stage Forge.exe"
for lnk in (profile + "\\Desktop\\KRV Stage Forge.lnk",
            profile + "\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\KRV Stage Forge.lnk"):
    assert any("CreateShortcut('" + lnk + "')" in s and "'" + target + "'" in s for s in scripts), lnk
PY
grep -q "mode installation sans fenêtre | arguments : -silent" "$LOG_U" || fail "mode not in the log"
grep -q " | Windows [0-9]" "$LOG_U" || fail "Windows version not in the log"
grep -q 'programme "C:\\windows\\system32\\reg.exe" add ' "$LOG_U" || fail "reg.exe runs not in the log"
grep -qF "fin 100 % | Installation terminée | KRV Stage Forge est installé dans $DIR_W" "$LOG_U" || fail "final step not in the log"

case=update
echo "ancien" > "$DIR_U/server/reglages.json"  # a file of the user's, kept by an update
lines=$(wc -l < "$LOG_U")
headless update /SILENT
[ "$status" = 0 ] || fail "exit status $status: $(cat "$work/update.err")"
grep -q "Node.js détecté" "$work/update.err" || fail "Node.js not found again: $(cat "$work/update.err")"
[ -f "$DIR_U/server/reglages.json" ] || fail "the update removed a file of the user's"
[ "$(reg_value InstallLocation)" = "$DIR_W" ] || fail "InstallLocation after the update"
[ "$(wc -l < "$LOG_U")" -gt "$lines" ] || fail "the update did not append to the log"
[ "$(grep -c "mode installation sans fenêtre" "$LOG_U")" = 2 ] || fail "two runs, not two start lines"

case=dead-server
before=$(snapshot) || fail "the installation cannot be read before the failed run"
krv_serve_at "127.0.0.1:1"
headless dead -silent
[ "$status" = 3 ] || fail "exit status $status (the network is 3)"
grep -q "^Erreur : Téléchargement impossible : " "$work/dead.err" || fail "no error on stderr: $(cat "$work/dead.err")"
grep -q "erreur | Téléchargement impossible : " "$LOG_U" || fail "no error in the log"
after=$(snapshot) || fail "the installation cannot be read after the failed run"
[ "$after" = "$before" ] || fail "the failed run changed the installation"
krv_serve_at "127.0.0.1:$KRV_SERVER_PORT"

# Spellings of folders that must never be installed into, each given to the real exe as -dir:
# status 2, a worded error on stderr, and nothing stopped, made or changed.
case=refused-folders
mkdir -p "$P/Jeux/Sauvegardes" "$P/Downloads/setup" "$DIR_U Beta"
echo "à garder" > "$P/Jeux/Sauvegardes/partie 1.sav"
echo "à garder" > "$DIR_U Beta/notes.txt"
short_documents=$("$wine" "$KRV_BUILD_DIR/tools/short_path.exe" "$WP\\Documents" | tr -d '\r')
[ "$short_documents" != "$WP\\Documents" ] || fail "no 8.3 name for Documents: $short_documents"
user_files() { find "$P/Jeux" "$DIR_U Beta" -type f -print0 | sort -z | xargs -0 sha256sum; }
before=$(snapshot; user_files)
calls_before=$(wc -l < "$work/ps/powershell-calls.jsonl")
# An earlier failed run may have left the work folder (its partial download): it must stay as it is.
work_folder() { find "$TEMP_U/krv-stage-forge-setup" -print 2>/dev/null | sort; }
work_before=$(work_folder)
own="c'est un dossier du système ou de tes fichiers personnels."
foreign="ce dossier contient déjà des fichiers qui ne sont pas une installation de KRV Stage Forge."
# name | current folder (Unix) | -dir | the folder the error names | its reason
while IFS='|' read -r name cwd dir named reason; do
  case="refused-folders: $name"
  status=0
  (cd "$cwd" && krv_with_test_ca "$wine" "$(winpath "$exe")" -silent -dir "$dir") 2> "$work/refused.err" || status=$?
  [ "$status" = 2 ] || fail "exit status $status: $(cat "$work/refused.err")"
  want="Erreur : Impossible d'installer dans « $named » : $reason"
  grep -qF -- "$want" "$work/refused.err" || fail "stderr: $(cat "$work/refused.err") (wanted: $want)"
  [ "$(wc -l < "$work/refused.err")" = 1 ] || fail "more than the error on stderr: $(cat "$work/refused.err")"
done <<EOF_CASES
dot in Downloads|$P/Downloads|.|$WP\Downloads|$own
dot dot below Downloads|$P/Downloads/setup|..|$WP\Downloads|$own
relative user folder|$P|Jeux|$WP\Jeux|$foreign
trailing separators|$work|$WP\Documents\\\|$WP\Documents|$own
letter case|$work|${WP^^}\DOCUMENTS|$WP\Documents|$own
forward slashes|$work|${WP//\\//}/Documents/|$WP\Documents|$own
8.3 name|$work|$short_documents|$WP\Documents|$own
profile|$work|$WP|$WP|$own
Desktop|$work|$WP\Desktop|$WP\Desktop|$own
Pictures|$work|$WP\Pictures|$WP\Pictures|$own
Music|$work|$WP\Music|$WP\Music|$own
Videos|$work|$WP\Videos|$WP\Videos|$own
temporary folder|$work|$TEMP_W|$TEMP_W|$own
APPDATA|$work|$WP\AppData\Roaming|$WP\AppData\Roaming|$own
LOCALAPPDATA|$work|$WP\AppData\Local|$WP\AppData\Local|$own
LOCALAPPDATA Programs|$work|$WP\AppData\Local\Programs|$WP\AppData\Local\Programs|$own
Windows|$work|C:\windows|C:\windows|$own
Program Files|$work|C:\Program Files|C:\Program Files|$own
Program Files (x86)|$work|C:\Program Files (x86)|C:\Program Files (x86)|$own
folder holding the profiles|$work|C:\users|C:\users|il contient « $WP »
drive root|$work|C:\|C:\|c'est la racine d'un lecteur.
inside the work folder|$work|$TEMP_W\krv-stage-forge-setup\KRV|$TEMP_W\krv-stage-forge-setup\KRV|il se trouve dans le dossier de travail
sibling Beta with files|$work|$DIR_W Beta|$DIR_W Beta|$foreign
EOF_CASES
case=refused-folders
[ "$(wc -l < "$work/ps/powershell-calls.jsonl")" = "$calls_before" ] || fail "a refused run asked PowerShell to stop something"
after=$(snapshot; user_files)
[ "$after" = "$before" ] || fail "a refused run changed the installation or the user's files"
[ "$(work_folder)" = "$work_before" ] || fail "a refused run touched the work folder"
grep -qF "erreur | Impossible d'installer dans « C:\\users » : il contient" "$LOG_U" || fail "refusal not in the log"

case=uninstall
status=0
"$wine" "$DIR_W\\$UNINST" -uninstall -silent >/dev/null 2>&1 || status=$?
[ "$status" = 0 ] || fail "exit status $status"
for _ in $(seq 1 150); do [ -e "$DIR_U" ] || break; sleep 0.2; done
[ ! -e "$DIR_U" ] || fail "install folder still there"
if "$wine" reg query "$KEY" >/dev/null 2>&1; then fail "registration still there"; fi
grep -q "mode désinstallation | arguments : -uninstall -fromtemp -dir" "$LOG_U" || fail "the relocated uninstaller is not in the log"
grep -q "dossier supprimé : " "$LOG_U" || fail "the removal is not in the log"

echo "headless under Wine: $failures failure(s)"
[ "$failures" = 0 ]
