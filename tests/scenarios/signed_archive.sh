#!/usr/bin/env bash
# The product archive's signature, on the real program (the Linux build, or the product exe
# headless under Wine) relinked with a throwaway key made here: a signed archive installs and
# updates; over that installation an archive changed by one byte, a signature made with another
# key, one cut short, an empty one, a huge one and none at all (404) each stop the update with
# status 9 and the sentence on standard error and in the log, the installation and what lies
# beside it as they were (whole trees compared); so does a serveur.env naming another loopback
# server that serves an unsigned archive, and a first install finds no folder made. The build
# without a key installs from a server with no signatures and logs that it checked nothing.
# ctest-cost: linux 70 windows 240
set -euo pipefail
case "${KRV_TARGET:-}" in linux | windows) ;; *) exit 77 ;; esac
support=$KRV_SOURCE_DIR/tests/support
. "$support/server.sh"
. "$support/boxes.sh"
. "$support/tree_state.sh"
. "$support/test_key.sh"
work=$(mktemp -d /tmp/krv-signed-archive.XXXXXX)
export ASAN_OPTIONS=detect_leaks=0
failures=0
fail() { echo "FAIL [$case]: $*" >&2; failures=$((failures + 1)); }
sign=$KRV_SOURCE_DIR/scripts/sign-product

served=$work/served/api/telecharger
mkdir -p "$served" "$work/products" "$work/keys"
krv_server_start "$work/server" --dir "$work/served"
other_pid=
cleanup() {
  krv_server_stop
  [ -z "$other_pid" ] || kill "$other_pid" 2>/dev/null || true
  [ "$KRV_TARGET" != windows ] || timeout 20 /usr/lib/wine/wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

"$sign" --new-key "$work/keys/ours" >/dev/null
"$sign" --new-key "$work/keys/other" >/dev/null
python3 "$support/make_product.py" "$work/products/v1.zip" --deps local
python3 "$support/make_product.py" "$work/products/v2.zip" --deps local --small-files 3
for v in v1 v2; do "$sign" "$work/products/$v.zip" --key "$work/keys/ours/product-key.pem" >/dev/null; done
"$sign" "$work/products/v2.zip" --key "$work/keys/other/product-key.pem" --out "$work/products/v2.other.sig" >/dev/null
# serve <archive> [signature]: what the server answers next; no signature is a 404.
serve() {
  cp "$1" "$served/logiciel"
  rm -f "$served/logiciel.sig"
  [ -z "${2:-}" ] || cp "$2" "$served/logiciel.sig"
}

if [ "$KRV_TARGET" = windows ]; then
  export WINEPREFIX=$work/prefix
  export KRV_WINE_KEEP_SERVER=$WINEPREFIX
  wine=$KRV_WINE_RUN
  krv_wine_user
  krv_wine_product "$work"
  winpath() { local p=${1//\//\\}; echo "Z:$p"; }
  parent=$P/Applis
  parent_w="$WP\\Applis"
  log_u=$TEMP_U/signature.log
  log_w="$TEMP_W\\signature.log"
  setup() { krv_with_test_ca "$wine" "$(winpath "$exe")" "$@"; }
  plain_exe=$KRV_BUILD_DIR/KRVStageForgeSetup.exe
else
  mkdir -p "$work/home" "$work/tmp" "$work/download"
  export HOME=$work/home LOCALAPPDATA=$work/home/.local/share TMPDIR=$work/tmp
  unset DISPLAY
  exe=$work/download/krv-setup
  krv_serve_at "127.0.0.1:$KRV_SERVER_PORT"
  parent=$HOME/Applis
  parent_w=$parent
  log_u=$work/tmp/signature.log
  log_w=$log_u
  setup() { krv_with_test_ca "$exe" "$@"; }
  plain_exe=$KRV_BUILD_DIR/krv-setup
fi
dir_u="$parent/KRV Stage Forge"
if [ "$KRV_TARGET" = windows ]; then dir_w="$parent_w\\KRV Stage Forge"; else dir_w=$dir_u; fi
krv_setup_with_key "$work/keys/ours/product-key.pub.pem" "$exe"

# install [dir]: a headless run into dir (the installation's by default); status into $status,
# standard error into $work/err, a log of its own in $log_u.
install() {
  rm -f "$log_u"
  status=0
  (cd "$work" && setup -silent -dir "${1:-$dir_w}" -log "$log_w") 2>"$work/err" || status=$?
}
# refused <what the sentence names>: status 9, the sentence on standard error and in the log.
refused() {
  [ "$status" = 9 ] || fail "exit status $status, not 9: $(cat "$work/err"); the log ends: $(tail -n 5 "$log_u" 2>/dev/null)"
  local sentence
  sentence=$(tr -d '\r' <"$work/err" | grep -F "Logiciel refusé : " | head -n1) || true
  [[ "$sentence" == *"$1"*"Son origine ne peut pas être prouvée : rien n'a été installé ni changé sur ce PC."* ]] ||
    fail "no sentence naming \"$1\" on standard error: $(cat "$work/err")"
  grep -qF "$1" "$log_u" 2>/dev/null || fail "the log does not say \"$1\""
}

case="first install, signed"
serve "$work/products/v1.zip" "$work/products/v1.zip.sig"
install
[ "$status" = 0 ] || fail "exit status $status: $(cat "$work/err")"
[ -f "$dir_u/server/package.json" ] || fail "not installed"
grep -q "non vérifiée" "$log_u" && fail "the log says the origin was not checked"
installed=$(krv_tree_state "$parent")

cp "$work/products/v2.zip" "$work/products/v2.changed.zip"
python3 "$support/flip_byte.py" "$work/products/v2.changed.zip" 100
head -c 40 "$work/products/v2.zip.sig" >"$work/products/v2.short.sig"
: >"$work/products/v2.empty.sig"
head -c $((1 << 20)) /dev/urandom >"$work/products/v2.huge.sig"
p=$work/products
while IFS='|' read -r name archive signature said; do
  case="update refused: $name"
  serve "$archive" "$signature"
  install
  refused "$said"
  [ "$(krv_tree_state "$parent")" = "$installed" ] || fail "the installation or what lies beside it changed"
done <<EOF
archive changed by one byte|$p/v2.changed.zip|$p/v2.zip.sig|l'archive téléchargée ne correspond pas à sa signature
signature of another key|$p/v2.zip|$p/v2.other.sig|avec une autre clé que celle de ce programme
signature cut short|$p/v2.zip|$p/v2.short.sig|sa signature est illisible (pas au format attendu)
empty signature|$p/v2.zip|$p/v2.empty.sig|sa signature est vide
huge signature|$p/v2.zip|$p/v2.huge.sig|sa signature est illisible (trop grande)
no signature|$p/v2.zip||sa signature est absente du serveur (le serveur a répondu 404)
EOF

case="another server named by serveur.env"
mkdir -p "$work/elsewhere/api/telecharger"
cp "$work/products/v2.zip" "$work/elsewhere/api/telecharger/logiciel"
python3 "$support/https_server.py" --certs "$work/server/certs" --port-file "$work/elsewhere.ports" \
  --dir "$work/elsewhere" --verbose >"$work/elsewhere.log" 2>&1 &
other_pid=$!
for _ in $(seq 1 100); do [ -s "$work/elsewhere.ports" ] && break; sleep 0.1; done
krv_serve_at "127.0.0.1:$(sed -n 's/^port=//p' "$work/elsewhere.ports")"
serve "$work/products/v2.zip" "$work/products/v2.zip.sig"
install
refused "sa signature est absente du serveur"
grep -q "GET /api/telecharger/logiciel.sig HTTP/1.1\" 404" "$work/elsewhere.log" || fail "the other server was not asked"
[ "$(krv_tree_state "$parent")" = "$installed" ] || fail "the installation changed"
case="first install refused"
install "$dir_w 2"
refused "sa signature est absente du serveur"
[ "$(krv_tree_state "$parent")" = "$installed" ] || fail "a folder was made"
krv_serve_at "127.0.0.1:$KRV_SERVER_PORT"

case="update, signed"
install
[ "$status" = 0 ] || fail "exit status $status: $(cat "$work/err")"
[ -d "$dir_u/resources" ] || fail "the new version is not in place"

case="a build without a key, a server without signatures"
cp "$plain_exe" "$exe"
serve "$work/products/v1.zip"
install
[ "$status" = 0 ] || fail "exit status $status: $(cat "$work/err")"
grep -q "origine du logiciel non vérifiée : ce programme n'a pas de clé de signature intégrée" "$log_u" ||
  fail "the log does not say that the origin was not checked"

echo "signed archive scenarios: $failures failure(s)"
[ "$failures" = 0 ]
