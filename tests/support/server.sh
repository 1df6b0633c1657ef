# Sourced by scenario scripts: starts and stops the loopback HTTPS test server.
#
#   . "$KRV_SOURCE_DIR/tests/support/server.sh"
#   krv_server_start <work folder> [--dir <folder>] [--route URL=FILE]...
#       makes a fresh CA in <work folder>/certs, starts the server, and sets
#       KRV_SERVER_PORT, KRV_SERVER_UNTRUSTED_PORT, KRV_SERVER_HTTP_PORT,
#       KRV_SERVER_URL (https://127.0.0.1:<port>), KRV_SERVER_CA (the CA alone),
#       KRV_SERVER_BUNDLE (host bundle plus the CA) and KRV_SERVER_PID; all exported.
#   krv_server_stop
#   krv_with_test_ca <command>...
#       runs the command with the test CA trusted: SSL_CERT_FILE (and CURL_CA_BUNDLE for the
#       curl tool) on Linux; for Wine, in a
#       private mount namespace where the bundle is bind-mounted over the host bundle that
#       Wine's crypt32 reads (the host itself is left untouched).
# krv_server_start installs an EXIT trap that stops the server; a script that needs its own
# trap calls krv_server_stop from it.

KRV_SUPPORT_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

krv_server_start() {
  local work=${1:?krv_server_start <work folder> [server options]}
  shift
  mkdir -p "$work"
  "$KRV_SUPPORT_DIR/make_test_ca.sh" "$work/certs"
  local portfile="$work/server.ports"
  rm -f "$portfile"
  python3 "$KRV_SUPPORT_DIR/https_server.py" --certs "$work/certs" --port-file "$portfile" "$@" \
    >"$work/server.log" 2>&1 &
  KRV_SERVER_PID=$!
  trap krv_server_stop EXIT
  local i
  for i in $(seq 1 100); do
    [ -f "$portfile" ] && break
    if ! kill -0 "$KRV_SERVER_PID" 2>/dev/null; then
      echo "test server did not start:" >&2
      cat "$work/server.log" >&2
      return 1
    fi
    sleep 0.1
  done
  [ -f "$portfile" ] || { echo "test server gave no port" >&2; return 1; }
  KRV_SERVER_PORT=$(sed -n 's/^port=//p' "$portfile")
  KRV_SERVER_UNTRUSTED_PORT=$(sed -n 's/^untrusted_port=//p' "$portfile")
  KRV_SERVER_HTTP_PORT=$(sed -n 's/^http_port=//p' "$portfile")
  KRV_SERVER_URL="https://127.0.0.1:$KRV_SERVER_PORT"
  KRV_SERVER_CA="$work/certs/ca.crt"
  KRV_SERVER_BUNDLE="$work/certs/bundle.crt"
  export KRV_SERVER_PID KRV_SERVER_PORT KRV_SERVER_UNTRUSTED_PORT KRV_SERVER_HTTP_PORT \
    KRV_SERVER_URL KRV_SERVER_CA KRV_SERVER_BUNDLE
}

krv_server_stop() {
  if [ -n "${KRV_SERVER_PID:-}" ]; then
    kill "$KRV_SERVER_PID" 2>/dev/null || true
    wait "$KRV_SERVER_PID" 2>/dev/null || true
    KRV_SERVER_PID=
  fi
}

krv_with_test_ca() {
  if [ "${KRV_TARGET:-linux}" = windows ]; then
    unshare -m -- bash -c 'mount --bind "$0" /etc/ssl/certs/ca-certificates.crt && exec "$@"' \
      "$KRV_SERVER_BUNDLE" "$@"
  else
    SSL_CERT_FILE="$KRV_SERVER_CA" CURL_CA_BUNDLE="$KRV_SERVER_CA" "$@"
  fi
}
