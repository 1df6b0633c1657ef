# Sourced by scripts that need a screen: starts Xvfb on a display number it picks itself
# (so parallel runs never collide), exports DISPLAY and stops the server on exit.
# Usage: start_xvfb [WIDTHxHEIGHT]
start_xvfb() {
    local size=${1:-1280x800} fifo
    xvfb_dir=$(mktemp -d)
    fifo=$xvfb_dir/display
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp -noreset 3>"$fifo" 2>"$xvfb_dir/log" &
    xvfb_pid=$!
    local n
    read -r -t 20 n <"$fifo" || { echo "Xvfb did not start:" >&2; cat "$xvfb_dir/log" >&2; return 1; }
    export DISPLAY=:$n
    trap stop_xvfb EXIT
}

stop_xvfb() {
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "${xvfb_dir:-}"
    xvfb_pid=
}
