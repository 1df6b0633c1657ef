#!/usr/bin/env bash
# npm on a company network, under Wine with the real node.exe 22.20.0 and npm: the only proxy is
# named in the user's Internet settings, and the registry's certificate comes from a root that
# only the system's store knows (the test CA, in Wine's store through the bind-mounted bundle).
# The npm stage must install a component's dependency from the loopback registry through the
# proxy; the same npm command with the environment the setup used to give it must fail. Then the
# settings name a proxy script too, which sends the registry's address spelt "localhost" through a
# second proxy (and every other address direct), and a user's .npmrc names that registry: npm must
# go through the second proxy.
# ctest-cost: 50
set -euo pipefail
[ "${KRV_TARGET:-}" = windows ] || exit 77
. "$KRV_SOURCE_DIR/tests/support/server.sh"
support=$KRV_SOURCE_DIR/tests/support
work=$(mktemp -d /tmp/krv-npm-network.XXXXXX)
proxy_pids=()
stop_all() {
  krv_server_stop
  for pid in "${proxy_pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  WINEPREFIX=$work/prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap stop_all EXIT
# A prefix of its own: its proxy settings must reach no other test.
export WINEPREFIX=$work/prefix
export KRV_WINE_KEEP_SERVER=$WINEPREFIX  # one server until stop_all ends it
# Wine hands the host's variables to Windows programs: a bundle named there (as some machines
# do for every tool) would let Node.js trust the test CA by a way no PC has.
unset NODE_EXTRA_CA_CERTS SSL_CERT_FILE SSL_CERT_DIR
winpath() { local p=${1//\//\\}; echo "Z:$p"; }

registry=$work/registry
krv_server_start "$work/server" --route /krv-tiny="$registry/krv-tiny.json" \
  --route /krv-tiny/-/krv-tiny-1.0.0.tgz="$registry/krv-tiny-1.0.0.tgz" --route /proxy.pac="$work/proxy.pac"
trap stop_all EXIT
python3 "$support/make_npm_registry.py" "$registry" "$KRV_SERVER_URL"

# start_proxy NAME: a counting proxy; its port in $proxy_port, its tunnels in $work/NAME.log.
start_proxy() {
  python3 "$support/connect_proxy.py" --port-file "$work/$1.port" --count-file "$work/$1.log" &
  proxy_pids+=($!)
  for _ in $(seq 1 100); do [ -f "$work/$1.port" ] && break; sleep 0.1; done
  proxy_port=$(sed -n 's/^port=//p' "$work/$1.port")
}
start_proxy proxy
first_proxy_port=$proxy_port
start_proxy other-proxy
other_proxy_port=$proxy_port
proxy_port=$first_proxy_port

# internet_settings [SCRIPT URL]: the user's Internet settings as Windows keeps them
# (DefaultConnectionSettings): a version header, the flags (direct, manual proxy, and the proxy
# script's when there is one), then each string as its length and its bytes.
internet_settings() {
  local settings
  settings=$(python3 - "127.0.0.1:$proxy_port" "${1:-}" <<'PY'
import struct, sys
proxy, bypass, script = sys.argv[1].encode(), b"*.intranet.example;<local>", sys.argv[2].encode()
blob = struct.pack("<III", 0x46, 0, 0x3 | (0x4 if script else 0))
for s in (proxy, bypass, script):
    blob += struct.pack("<I", len(s)) + s
blob += bytes(32)
print(blob.hex())
PY
)
  "$KRV_WINE_RUN" reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings\Connections' \
    /v DefaultConnectionSettings /t REG_BINARY /d "$settings" /f >/dev/null
}
"$KRV_WINE_RUN" cmd /c exit 0 >/dev/null 2>&1
internet_settings

"$support/make_node_fixture.sh" "$KRV_BUILD_DIR/fixtures/node" windows
mkdir -p "$work/node"
(cd "$work/node" && unzip -q "$KRV_BUILD_DIR/fixtures/node/windows/node-v22.20.0-win-x64.zip")

export KRV_TEST_NPM_REGISTRY=$KRV_SERVER_URL KRV_TEST_PROXY_PORT=$proxy_port KRV_TEST_REGISTRY_PORT=$KRV_SERVER_PORT
export KRV_TEST_NODE_DIR KRV_TEST_PROXY_LOG
KRV_TEST_NODE_DIR=$(winpath "$work/node/node-v22.20.0-win-x64")
KRV_TEST_PROXY_LOG=$(winpath "$work/proxy.log")
# run_test NAME: one test of the binary, which must pass, not skip.
run_test() {
  krv_with_test_ca "$KRV_WINE_RUN" "$KRV_BUILD_DIR/tests/integration_tests.exe" --gtest_filter="NpmNetwork.$1" \
    --gtest_color=no | tee "$work/out.txt"
  if grep -q '^\[  SKIPPED \]' "$work/out.txt"; then
    echo "the npm network test $1 was skipped" >&2
    exit 1
  fi
  grep -q '^\[  PASSED  \] 1 test' "$work/out.txt"
}
run_test StageGoesThroughTheProxyAndTrustsTheSystemStore

cat >"$work/proxy.pac" <<PAC
function FindProxyForURL(url, host) {
  return host == "localhost" ? "PROXY 127.0.0.1:$other_proxy_port" : "DIRECT";
}
PAC
internet_settings "http://127.0.0.1:$KRV_SERVER_HTTP_PORT/proxy.pac"
export KRV_TEST_OTHER_REGISTRY=https://localhost:$KRV_SERVER_PORT KRV_TEST_OTHER_PROXY_PORT=$other_proxy_port
export KRV_TEST_OTHER_PROXY_LOG
KRV_TEST_OTHER_PROXY_LOG=$(winpath "$work/other-proxy.log")
run_test TheRegistryNpmUsesDecidesTheProxy
