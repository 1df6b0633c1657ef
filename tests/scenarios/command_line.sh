#!/usr/bin/env bash
# The command lines a deployment tool or a user types, given to the real program: the product exe
# under Wine (real Node.js and npm, real reg.exe) and the Linux build, both against the loopback
# HTTPS server. A table of rows, each with its exit status and what it must have done: installed
# (the folder, the registration), removed, changed nothing (the whole tree and the registration
# compared before and after) or opened the window. Runs that follow or overlap one another are
# command_line_together.sh's.
# ctest-cost: linux 130 windows 300
set -euo pipefail
case "${KRV_TARGET:-}" in linux | windows) ;; *) exit 77 ;; esac
. "$KRV_SOURCE_DIR/tests/support/command_line.sh"

own_log="$work/journaux/mon journal.log"
mkdir -p "$(dirname "$own_log")"
# The installation the last install row made, saved (folder and registration) so that a removal
# row puts it back instead of installing again.
save_installation() {
  tar -C "$(dirname "$DIR")" -cf "$work/installed.tar" "$(basename "$DIR")"
  [ "$KRV_TARGET" != windows ] || "$wine" reg export "$KEY" "$(winpath "$work/installed.reg")" /y >/dev/null 2>&1 ||
    fail "the registration cannot be exported"
}
restore_installation() {
  tar -C "$(dirname "$DIR")" -xf "$work/installed.tar"
  [ "$KRV_TARGET" != windows ] || "$wine" reg import "$(winpath "$work/installed.reg")" >/dev/null 2>&1 ||
    fail "the registration cannot be put back"
}

# name | program | arguments (@LOG@: a log file of the caller's) | status | effect
# effects: installed (and registered), logged (installed, the log in @LOG@ alone), removed,
# unchanged (tree and registration as before), window (the window opened; nothing installed).
# A removal row puts the last installation back first when the folder is missing.
while IFS='|' read -r name program line want effect; do
  case="$name"
  args=()
  for a in $line; do [ "$a" = @LOG@ ] && a=$(native "$own_log"); args+=("$a"); done
  if [ "$effect" = removed ] && [ ! -e "$DIR/$UNINST" ]; then
    if [ -f "$work/installed.tar" ]; then
      restore_installation
    else
      call setup -silent
      [ "$status" = 0 ] || fail "the install before the row ended with $status: $(cat "$work/err")"
    fi
  fi
  before=$(state "$DIR")
  log_lines=0
  [ ! -f "$LOG" ] || log_lines=$(wc -l < "$LOG")
  if [ "$effect" = window ]; then
    status=0
    (cd "$work/cwd" && run "$exe" "${args[@]}" > /dev/null 2>&1; echo $? > "$work/window.rc") &
    window=$!
    window_opened || fail "the window did not open"
    for _ in $(seq 1 150); do [ -f "$work/window.rc" ] && break; sleep 0.2; done
    [ -f "$work/window.rc" ] || fail "the window mode did not end"
    wait "$window" || true
    status=$(cat "$work/window.rc" 2>/dev/null || echo none)
    rm -f "$work/window.rc"
    grep -q "mode fenêtre | arguments : $line" "$LOG" || fail "the window's start is not in the log"
  else
    call "$program" "${args[@]}"
  fi
  [ "$status" = "$want" ] || fail "exit status $status, not $want: $(cat "$work/err")"
  if [ "$want" = 2 ]; then
    grep -q "^Erreur : " "$work/err" || fail "no worded refusal on stderr: $(cat "$work/err")"
  fi
  case $effect in
    installed | logged)
      why=$(installed "$DIR") || fail "$why"
      [ "$KRV_TARGET" != windows ] || registered_at "$DIR_W" || fail "not registered: $(registration)"
      ;;&
    installed | logged)
      save_installation
      ;;&
    installed)
      [ "$(wc -l < "$LOG")" -gt "$log_lines" ] || fail "the run is not in the install log"
      ;;
    logged)
      grep -q "fin 100 % | Installation terminée" "$own_log" || fail "the final step is not in $own_log"
      [ "$(wc -l < "$LOG")" = "$log_lines" ] || fail "the run wrote to the temporary folder's log too"
      ;;
    removed)
      removal_over "$DIR"
      [ "$KRV_TARGET" != windows ] || unregistered || fail "still registered: $(registration)"
      ;;
    unchanged | window)
      unchanged "$before" "$DIR" "the run"
      ;;
  esac
done <<'ROWS'
install, capitals|setup|-SILENT|0|installed
update, slash form, the caller's log|setup|/silent -log @LOG@|0|logged
unknown switch|setup|-silent -foo|2|unchanged
-dir without its value|setup|-silent -dir|2|unchanged
-dir followed by another switch|setup|-silent -dir -log x|2|unchanged
unknown switch to the uninstaller|uninstaller|-uninstall -silent -foo|2|unchanged
unknown switch without -silent: the window|setup|-foo|0|window
quiet uninstall|uninstaller|-uninstall -silent|0|removed
quiet uninstall, one capital|uninstaller|-Uninstall -silent|0|removed
quiet uninstall, slash capitals|uninstaller|/UNINSTALL /SILENT|0|removed
quiet uninstall, -silent first|uninstaller|-silent -uninstall|0|removed
ROWS

echo "command line ($KRV_TARGET): $failures failure(s), $((SECONDS - started)) s"
[ "$failures" = 0 ]
