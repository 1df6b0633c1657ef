#!/usr/bin/env bash
# The real program, headless, killed (SIGKILL, as a power cut or Task Manager) in every phase of
# an update and of a fresh install, the commit's renames included, then started again: the
# folder and what sits beside it (paths, sizes, SHA-256) are the old installation or a clean
# new one, never a mix.
# ctest-cost: 350
set -euo pipefail
[ "$KRV_TARGET" = linux ] || exit 77
# The switch is over in a blink here: a mount point in the new version (a rename of it fails as
# busy, as a file held open does on Windows) keeps it retrying long enough for the kill. Mounts
# stay in a namespace of this scenario's.
if [ -z "${KRV_OWN_MOUNTS:-}" ]; then
  exec unshare -m --propagation private env KRV_OWN_MOUNTS=1 bash "$0" "$@"
fi
. "$KRV_SOURCE_DIR/tests/support/server.sh"
. "$KRV_SOURCE_DIR/tests/support/tree_state.sh"
. "$KRV_SOURCE_DIR/tests/support/poll.sh"
support=$KRV_SOURCE_DIR/tests/support
work=$(mktemp -d /tmp/krv-interrupted.XXXXXX)
failures=0
fail() { echo "FAIL [$case]: $*" >&2; failures=$((failures + 1)); }

served=$work/served
mkdir -p "$served/api/telecharger" "$work/products" "$work/bin"
cp "$KRV_BUILD_DIR/krv-setup" "$work/bin/"
setup_exe=$work/bin/krv-setup
export HOME=$work/home LOCALAPPDATA=$work/home/local TMPDIR=$work/tmp
mkdir -p "$HOME" "$TMPDIR"
parent=$work/apps
run_setup() { krv_with_test_ca "$setup_exe" -silent -dir "$dir"; }
dir="$parent/KRV Stage Forge"
python3 "$support/make_product.py" "$work/products/v1.zip" --deps local
# The new version adds many files, so that its extraction takes a while.
python3 "$support/make_product.py" "$work/products/v2.zip" --deps local --small-files 1500
krv_server_start "$work/server" --dir "$served"
trap 'krv_server_stop; rm -rf "$work"' EXIT
serve() { cp "$work/products/$1.zip" "$served/api/telecharger/logiciel"; }
serve_at() { printf 'KRV_DOMAIN=%s\r\n' "$1" > "$work/bin/serveur.env"; }
serve_at "127.0.0.1:$KRV_SERVER_PORT"

# What a kill after the commit must give: a clean new installation, and one updated over the
# user's file.
case=reference
serve v2
run_setup 2>/dev/null || fail "reference install of the new version"
new_fresh=$(krv_tree_state "$parent")
echo "à garder" > "$dir/mes-notes.txt"
run_setup 2>/dev/null || fail "reference update to the new version"
new_update=$(krv_tree_state "$parent")
rm -rf "$parent"
# The old installation, with the same file of the user's.
serve v1
run_setup 2>/dev/null || fail "install of the old version"
echo "à garder" > "$dir/mes-notes.txt"
old=$(krv_tree_state "$parent")
tar -C "$work" -cf "$work/old.tar" apps
serve v2

# npm_both: both components' npm install under way, two npm children of the setup at once.
# Read from /proc by the shell alone: npm lasts a blink here.
npm_both() {
  local f n=0 args stat
  if [ -z "$setup_pid" ]; then
    for f in /proc/[0-9]*; do
      [ ! "$f/exe" -ef "$setup_exe" ] || setup_pid=${f#/proc/}
    done
    [ -n "$setup_pid" ] || return 1
  fi
  krv_file_has "$work/run.err" "Installation des composants (agent)…" || return 1
  for f in /proc/[0-9]*/stat; do
    read -r -a stat < "$f" 2>/dev/null || continue
    [ "${stat[3]}" = "$setup_pid" ] || continue
    mapfile -d '' args < "${f%stat}cmdline" 2>/dev/null || continue
    [[ " ${args[*]} " != *npm-cli.js* ]] || n=$((n + 1))
  done
  [ "$n" -ge 2 ]
}

# kill_at <phase>: starts an update, SIGKILLs it once stderr shows the phase (or, for "commit",
# once the journal says the renames began, the new server folder made busy; for "both npm runs",
# once npm_both holds), then waits until it is gone. Sets landed to where the kill found the run
# (the last line on stderr, "commit" while the journal names a rename, "both npm runs" while
# npm_both held), shown when the phase showed at all, and ended when the run ended by itself first.
kill_at() {
  local phase=$1
  ended=
  rm -f "$work/run.err"
  ( run_setup 2> "$work/run.err" ) &
  local runner=$!
  local journal="$dir.krv-setup-journal/journal" held="$dir.krv-setup-nouveau/server" mounted=
  local phase_by setup_pid=
  krv_deadline phase_by 600
  while krv_in_time phase_by; do
    if [ "$phase" = commit ]; then
      if [ -z "$mounted" ] && krv_file_has "$work/run.err" "Installation des composants (agent)…"; then
        mount --bind "$held" "$held" && mounted=yes
      fi
      krv_journal_phase "$journal"
      case $KRV_PHASE in moving-old|carrying|placing-new) break ;; esac
    elif [ "$phase" = "both npm runs" ]; then
      npm_both && break
    else
      krv_file_has "$work/run.err" "$phase" && break
    fi
    kill -0 "$runner" 2>/dev/null || { ended=yes; break; }
    krv_nap
  done
  # As a power cut: the program and everything it started (npm, Node.js), by process id.
  local both=
  [ "$phase" != "both npm runs" ] || ! npm_both || both=yes
  kill -STOP $(krv_descendants "$runner") 2>/dev/null || true
  kill -KILL $(krv_descendants "$runner") 2>/dev/null || true
  wait "$runner" 2>/dev/null || true
  [ -z "$mounted" ] || umount "$held"
  if [ "$phase" = commit ]; then
    krv_journal_phase "$journal"
    case $KRV_PHASE in moving-old|carrying|placing-new) landed=commit ;; *) landed="outside the renames" ;; esac
    shown=$([ "$landed" = commit ] && echo yes || true)
  elif [ "$phase" = "both npm runs" ]; then
    landed=$([ -n "$both" ] && echo "$phase" || tail -n 1 "$work/run.err" 2>/dev/null || true)
    shown=$(grep -qF "Installation des composants (agent)…" "$work/run.err" 2>/dev/null && echo yes || true)
  else
    landed=$(tail -n 1 "$work/run.err" 2>/dev/null || true)
    shown=$(grep -qF "$phase" "$work/run.err" 2>/dev/null && echo yes || true)
  fi
}

# The next start: its server down, so whatever it finds it must settle before failing the download.
restart() {
  serve_at "127.0.0.1:1"
  run_setup 2> "$work/restart.err" && fail "the restart with a dead server succeeded"
  serve_at "127.0.0.1:$KRV_SERVER_PORT"
}

for update in yes no; do
  for phase in "Préparation…" "Téléchargement du logiciel…" "Installation des fichiers…" \
               "both npm runs" commit \
               "Création des raccourcis…" "Finalisation…"; do
    case="$( [ $update = yes ] && echo update || echo 'fresh install' ) killed at $phase"
    # A phase that passes in a blink (no PowerShell or reg.exe to wait for here) can be over before
    # the kill lands: tried again, at most thrice, then taken as killed just past it. A phase that
    # never shows, or a run that ended first, fails the row.
    for attempt in 1 2 3; do
      rm -rf "$parent"
      if [ $update = yes ]; then tar -C "$work" -xf "$work/old.tar"; fi
      kill_at "$phase"
      [ "$landed" != "$phase" ] && [ -z "$ended" ] || break
    done
    if [ -n "$ended" ] || [ -z "$shown" ]; then
      fail "the run was not killed at « $phase » (it ended first: ${ended:-no}): $(tr '\n' ' ' < "$work/run.err")"
    elif [ "$landed" != "$phase" ]; then
      echo "$case: the kill came at « $landed », just past the phase"
    fi
    restart
    got=$(krv_tree_state "$parent")
    if [ $update = no ] && [ ! -d "$dir" ]; then
      # Nothing made stays: not the folder, not its parent the run created.
      [ ! -e "$parent" ] || fail "left behind: $(ls -A "$parent")"
      echo "$case: nothing"
    elif { [ $update = yes ] && [ "$got" = "$new_update" ]; } || { [ $update = no ] && [ "$got" = "$new_fresh" ]; }; then
      echo "$case: new installation"
    elif [ $update = yes ] && [ "$got" = "$old" ]; then
      echo "$case: old installation"
    else
      fail "a mix: $(diff <(echo "$old") <(echo "$got") | head -20)"
    fi
  done
done

echo "interrupted installs: $failures failure(s)"
[ "$failures" = 0 ]
