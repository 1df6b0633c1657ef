#!/usr/bin/env bash
# The product exe, headless under Wine, killed hard (taskkill /f, as Task Manager does: no
# cleanup) in each phase of a fresh install, between the commit's renames included, then started
# again: nothing of ours is left (no folder, no registration, no shortcut), or a clean new
# installation once the commit was reached, never a mix.
# ctest-cost: 230
set -euo pipefail
[ "${KRV_TARGET:-}" = windows ] || exit 77
. "$KRV_SOURCE_DIR/tests/support/interrupted_install_wine.sh"

reference_new_install
check_rows 3<<'EOF_CASES'
fresh install|Téléchargement du logiciel…|-|-|v2-slow|nothing
fresh install|both npm runs|-|-|v2|nothing
fresh install|placing-new|KRV Stage Forge.krv-setup-nouveau/server|npm|v2|nothing
fresh install|Finalisation…|-|-|v2|new
EOF_CASES

echo "interrupted fresh installs under Wine: $failures failure(s)"
[ "$failures" = 0 ]
