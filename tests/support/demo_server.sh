# Sourced: serves a demo product archive from a loopback HTTPS server and points the Linux
# build's serveur.env at it.
#   krv_demo_serve <work folder> <build folder> [make_product.py options]
# Sets what server.sh sets, and SSL_CERT_FILE to the host bundle plus the demo CA.
# krv_demo_stop stops the server and removes serveur.env.
. "$(dirname "${BASH_SOURCE[0]}")/server.sh"

krv_demo_serve() {
  local work=$1 build=$2
  shift 2
  mkdir -p "$work/served/api/telecharger"
  python3 "$KRV_SUPPORT_DIR/make_product.py" "$work/served/api/telecharger/logiciel" "$@"
  KRV_TARGET=linux krv_server_start "$work/server" --dir "$work/served"
  KRV_DEMO_ENV=$build/serveur.env
  printf 'KRV_DOMAIN=127.0.0.1:%s\n' "$KRV_SERVER_PORT" > "$KRV_DEMO_ENV"
  export SSL_CERT_FILE=$KRV_SERVER_BUNDLE
}

krv_demo_stop() {
  krv_server_stop
  rm -f "${KRV_DEMO_ENV:-}"
}
