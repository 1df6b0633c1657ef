#!/usr/bin/env bash
# The product exe, headless under Wine, killed hard (taskkill /f, as Task Manager does: no
# cleanup) in each phase of an update, between the commit's renames included, then started again:
# the folder and what sits beside it (paths, sizes, SHA-256), the registration (real reg.exe) and
# the shortcuts asked for are the old installation's, or the new one's once the commit was
# reached, never a mix. Then a file held open through the commit, with no kill: the run undoes it
# and says which file, and nothing changed. interrupted_fresh_install_wine.sh kills fresh installs.
# ctest-cost: 480
set -euo pipefail
[ "${KRV_TARGET:-}" = windows ] || exit 77
. "$KRV_SOURCE_DIR/tests/support/interrupted_install_wine.sh"

reference_old_and_update
check_rows 3<<'EOF_CASES'
update|Téléchargement du logiciel…|-|-|v2-slow|old
update|Installation des fichiers…|-|-|v2-many|old
update|both npm runs|-|-|v2|old
update|moving-old|KRV Stage Forge/server|start|v2|old
update|placing-new|KRV Stage Forge.krv-setup-nouveau/server|npm|v2|old
update|Finalisation…|-|-|v2|new
EOF_CASES

# A file of the application held open through the whole update, no kill: the renames are tried
# again, then undone, and the error names the file; the machine is as it was. (The user's own
# notes beside it are never moved, so holding them stops nothing; and Wine renames a folder whose
# files are open, so the file held is one the switch moves itself.)
case="update with a file held open"
put_old
serve v2
mark=$(wc -l < "$calls")
hold "$dir/KRV Stage Forge.exe"
status=0
run_setup 2> "$work/held.err" || status=$?
krv_wine_release
[ "$status" = 5 ] || fail "exit status $status (files in use are 5)"
grep -qF "Erreur : Le fichier $dir_w\\KRV Stage Forge.exe est utilisé par " "$work/held.err" &&
  grep -qF " : ferme ce programme puis réessaie." "$work/held.err" || fail "stderr: $(cat "$work/held.err")"
got=$(state "$mark")
[ "$got" = "$old" ] || fail "not the old installation: $(diff <(echo "$old") <(echo "$got") | head -20)"


echo "interrupted updates under Wine: $failures failure(s)"
[ "$failures" = 0 ]
