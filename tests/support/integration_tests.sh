# Sourced by the scenario scripts that run integration_tests: krv_integration_tests <gtest
# arguments...> serves the product archives (whole, without the application, failing npm,
# damaged, not a zip...), the portable Node.js fixture and an npm dependency from the loopback
# HTTPS server, then runs the tests with real zip archives and real npm, and on the Windows build
# the real Windows Node.js and reg.exe under Wine. Its long tests are shared among several
# scripts, so that they run side by side.
. "$KRV_SOURCE_DIR/tests/support/server.sh"

krv_integration_tests() {
  local support=$KRV_SOURCE_DIR/tests/support
  work=$(mktemp -d /tmp/krv-install.XXXXXX)
  local served=$work/served
  mkdir -p "$served/products" "$served/dist/v22.20.0"

  "$support/make_node_fixture.sh" "$KRV_BUILD_DIR/fixtures/node" "$KRV_TARGET"
  local fixture=$KRV_BUILD_DIR/fixtures/node/$KRV_TARGET/node-v22.20.0-win-x64.zip
  cp "$fixture" "$served/dist/v22.20.0/"

  local app=()
  [ "$KRV_TARGET" = windows ] && app=(--app "$KRV_BUILD_DIR/tools/print_args.exe")
  python3 "$support/make_product.py" "$served/products/full.zip" --deps local "${app[@]}"
  python3 "$support/make_product.py" "$served/products/noapp.zip" --deps local --no-app
  # Only the Linux build has a small volume to fill.
  [ "$KRV_TARGET" = windows ] || python3 "$support/make_product.py" "$served/products/big.zip" --deps local --payload-mb 80
  local c
  for c in server agent; do
    python3 "$support/make_product.py" "$served/products/npm-$c.zip" --deps local --fail-npm $c "${app[@]}"
  done
  python3 - "$served/products/full.zip" "$served/products/damaged.zip" <<'PY'
import sys
data = bytearray(open(sys.argv[1], "rb").read())
# A byte of the last entry's data flipped: the directory reads, the CRC check fails late.
at = len(data) // 2
data[at] ^= 0xFF
open(sys.argv[2], "wb").write(bytes(data))
PY
  # A version whose archive holds a folder where the uninstaller copy must go: that copy fails.
  python3 - "$served/products/full.zip" "$served/products/uninstaller-taken.zip" <<'PY'
import shutil, sys, zipfile
shutil.copy(sys.argv[1], sys.argv[2])
with zipfile.ZipFile(sys.argv[2], "a") as z:
    z.writestr("krv-stage-forge-1.5.1/Désinstaller KRV Stage Forge.exe/x", "x")
PY
  printf 'ceci n est pas une archive zip\n' > "$served/products/notzip.zip"
  python3 - "$served/products/dep-1.0.0.tgz" <<'PY'
import io, json, sys, tarfile
with tarfile.open(sys.argv[1], "w:gz") as t:
    for name, text in (("package/package.json", json.dumps({"name": "dep", "version": "1.0.0"})), ("package/index.js", "module.exports = 1;\n")):
        data = text.encode(); info = tarfile.TarInfo(name); info.size = len(data); t.addfile(info, io.BytesIO(data))
PY

  krv_server_start "$work" --dir "$served"
  trap 'krv_server_stop; rm -rf "$work"' EXIT
  export KRV_TEST_SERVER_PORT=$KRV_SERVER_PORT
  export KRV_TEST_NODE_ZIP_SHA256
  KRV_TEST_NODE_ZIP_SHA256=$(cat "$fixture.sha256")

  winpath() { local p=${1//\//\\}; echo "Z:$p"; }
  if [ "$KRV_TARGET" = windows ]; then
    mkdir -p "$work/node"
    (cd "$work/node" && unzip -q "$fixture")
    export KRV_TEST_SERVER_DIR KRV_TEST_NODE_DIR
    KRV_TEST_SERVER_DIR=$(winpath "$served")
    KRV_TEST_NODE_DIR=$(winpath "$work/node/node-v22.20.0-win-x64")
    krv_with_test_ca "$KRV_WINE_RUN" "$KRV_BUILD_DIR/tests/integration_tests.exe" --gtest_color=no "$@"
  else
    export KRV_TEST_SERVER_DIR=$served
    KRV_TEST_NODE_DIR=$(dirname "$(readlink -f "$(command -v node)")")
    export KRV_TEST_NODE_DIR
    # A small volume of the tests' own, in a mount namespace of their own.
    export KRV_TEST_SMALL_VOLUME=$work/small
    mkdir -p "$KRV_TEST_SMALL_VOLUME"
    krv_with_test_ca unshare -m bash -c 'mount -t tmpfs -o size=100m tmpfs "$KRV_TEST_SMALL_VOLUME" && exec "$@"' \
      small-volume "$KRV_BUILD_DIR/tests/integration_tests" "$@"
  fi
}
