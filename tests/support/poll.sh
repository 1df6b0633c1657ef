# Sourced by scenario scripts: waiting loops that start no process, and the processes a loop
# watches. A loop that runs grep and sleep a hundred times a second takes most of a core from the
# very programs it waits for.

# krv_nap [seconds]: sleeps (default 0.01 s) in the shell itself, on a pipe nothing writes to.
krv_nap() {
  if [ -z "${KRV_NAP_FD:-}" ]; then
    local fifo
    fifo=$(mktemp -u "${TMPDIR:-/tmp}/krv-nap.XXXXXX")
    mkfifo "$fifo"
    exec {KRV_NAP_FD}<>"$fifo"
    rm -f "$fifo"
  fi
  read -r -t "${1:-0.01}" -u "$KRV_NAP_FD" _ || true
}

# krv_read <file>: the file's whole text in KRV_TEXT (empty when it cannot be read).
krv_read() {
  KRV_TEXT=
  [ -r "$1" ] || return 0
  IFS= read -r -d '' KRV_TEXT < "$1" 2>/dev/null || true
}

# krv_file_has <file> <text>: whether the file holds the text.
krv_file_has() {
  krv_read "$1"
  [[ $KRV_TEXT == *"$2"* ]]
}

# krv_journal_phase <journal file>: the phase it names, in KRV_PHASE.
krv_journal_phase() {
  krv_read "$1"
  KRV_PHASE=
  [[ $'\n'$KRV_TEXT =~ $'\n'phase=([^$'\n']*) ]] && KRV_PHASE=${BASH_REMATCH[1]}
  return 0
}

# krv_deadline <name> <seconds> starts a wait that krv_in_time <name> holds true for: loops
# bounded by turns end early when a loaded machine slows what they wait for, not the loop. Named,
# so that a wait within another's loop keeps its own end.
krv_deadline() { printf -v "$1" %d $((SECONDS + $2)); }
krv_in_time() { [ "$SECONDS" -lt "${!1}" ]; }

# krv_descendants <pid>: the processes below it, parents first. Under Wine that is the Windows
# program itself, not what it started: Wine detaches each new process.
krv_descendants() {
  local p
  for p in $(ps -o pid= --ppid "$1"); do
    echo "$p"
    krv_descendants "$p"
  done
}
