#!/usr/bin/env bash
# The product exe itself, headless ("-silent", no window, no box) under Wine: a full install
# from the loopback HTTPS server with the real Windows Node.js and npm and the real reg.exe,
# an update over it, a dead server that ends with status 1 and leaves the installation as it
# was, folders it must refuse (every spelling ends with status 1 and changes nothing), then
# "-uninstall -silent" through the uninstaller copy. Every run appends to the log. Last, the same
# install and uninstall for a user whose name and moved folders test the shortcuts' paths.
# ctest-cost: 380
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

# A profile named with what quoting and code pages get wrong, as Windows itself names it (the
# user's environment), its Desktop kept in OneDrive and its Start menu redirected by a company
# through the user's shell folders, which Wine's known-folder query honours: the shortcut scripts
# name those folders as PowerShell reads them, and the uninstall removes the shortcuts there and
# nothing beside them.
case=moved-desktop
user_name="Zoé d'Amé’lie & 100% (live) Ωμέγα 日本"
XP="$WINEPREFIX/drive_c/users/$user_name"
XWP="C:\\users\\$user_name"
X_DESKTOP_U="$XP/OneDrive/Bureau"
X_DESKTOP_W="$XWP\\OneDrive\\Bureau"
X_MENU_U="$WINEPREFIX/drive_c/Société/Menu Démarrer/Programmes"
X_MENU_W="C:\\Société\\Menu Démarrer\\Programmes"
X_DIR_U="$XP/AppData/Local/Programs/KRV Stage Forge"
X_DIR_W="$XWP\\AppData\\Local\\Programs\\KRV Stage Forge"
mkdir -p "$XP/AppData/Roaming" "$XP/AppData/Local" "$XP/Temp" "$X_DESKTOP_U"
echo "à garder" > "$X_DESKTOP_U/photo du live.jpg"
user_key='HKCU\Volatile Environment'
"$wine" reg add "$user_key" /v USERPROFILE /t REG_SZ /d "$XWP" /f >/dev/null 2>&1
"$wine" reg add "$user_key" /v APPDATA /t REG_SZ /d "$XWP\\AppData\\Roaming" /f >/dev/null 2>&1
"$wine" reg add "$user_key" /v LOCALAPPDATA /t REG_SZ /d "$XWP\\AppData\\Local" /f >/dev/null 2>&1
for v in TEMP TMP; do "$wine" reg add 'HKCU\Environment' /v $v /t REG_SZ /d "$XWP\\Temp" /f >/dev/null 2>&1; done
shell_folders='HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders'
"$wine" reg add "$shell_folders" /v Desktop /t REG_EXPAND_SZ /d "$X_DESKTOP_W" /f >/dev/null 2>&1
"$wine" reg add "$shell_folders" /v Programs /t REG_EXPAND_SZ /d "$X_MENU_W" /f >/dev/null 2>&1
calls_before=$(wc -l < "$ps_calls")
headless moved -silent
[ "$status" = 0 ] || fail "exit status $status: $(cat "$work/moved.err")"
[ -f "$X_DIR_U/KRV Stage Forge.exe" ] || fail "not installed in the profile's programs folder"
[ "$(reg_value InstallLocation)" = "$X_DIR_W" ] || fail "InstallLocation: $(reg_value InstallLocation)"
[ -d "$X_MENU_U" ] || fail "the redirected Start menu was not made"
[ ! -e "$XP/Desktop" ] || fail "a Desktop was made in the profile"
tail -n +"$((calls_before + 1))" "$ps_calls" > "$work/moved-calls.jsonl"
python3 - "$work/moved-calls.jsonl" "$X_DESKTOP_W" "$X_MENU_W" "$X_DIR_W" <<'PY' || fail "shortcut scripts"
import json, sys
QUOTES = "'\u2018\u2019\u201a\u201b"
def read(script):
    """The script's code with each single-quoted text as "#", and the texts, as PowerShell reads them."""
    code, texts, i = "", [], 0
    while i < len(script):
        if script[i] not in QUOTES:
            code += script[i]
            i += 1
            continue
        text, i = "", i + 1
        while True:
            if i >= len(script):
                raise SystemExit("unterminated text in " + script)
            if script[i] not in QUOTES:
                text, i = text + script[i], i + 1
            elif i + 1 < len(script) and script[i + 1] in QUOTES:
                text, i = text + script[i + 1], i + 2
            else:
                i += 1
                break
        code += "#"
        texts.append(text)
    return code, texts
calls, desktop, menu, folder = sys.argv[1:]
target = folder + "\\KRV Stage Forge.exe"
shape = ("$s = (New-Object -ComObject WScript.Shell).CreateShortcut(#); $s.TargetPath = #; "
         "$s.WorkingDirectory = #; $s.IconLocation = #; $s.Description = #; $s.Save()")
asked = []
for line in open(calls, encoding="utf-8"):
    code, texts = read(json.loads(line)[-1])
    assert code == shape, code
    assert texts[1:4] == [target, folder, target], texts
    asked.append(texts[0])
want = [desktop + "\\KRV Stage Forge.lnk", menu + "\\KRV Stage Forge.lnk"]
assert asked == want, (asked, want)
PY
# The stand-in writes no shortcut file: lay them where the scripts named them.
for lnk in "$X_DESKTOP_U" "$X_MENU_U"; do echo lnk > "$lnk/KRV Stage Forge.lnk"; done
status=0
"$wine" "$X_DIR_W\\$UNINST" -uninstall -silent >/dev/null 2>&1 || status=$?
[ "$status" = 0 ] || fail "uninstall exit status $status"
for _ in $(seq 1 150); do [ -e "$X_DIR_U" ] || break; sleep 0.2; done
[ ! -e "$X_DIR_U" ] || fail "install folder still there"
[ ! -e "$X_DESKTOP_U/KRV Stage Forge.lnk" ] || fail "Desktop shortcut left in OneDrive"
[ ! -e "$X_MENU_U/KRV Stage Forge.lnk" ] || fail "Start-menu shortcut left in the redirected folder"
[ -f "$X_DESKTOP_U/photo du live.jpg" ] || fail "a file of the person's beside the shortcut went"
if "$wine" reg query "$KEY" >/dev/null 2>&1; then fail "registration still there"; fi

echo "headless under Wine: $failures failure(s)"
[ "$failures" = 0 ]
