#!/usr/bin/env bash
# scripts/release end to end, on the exe of this build (--exe: the same committed tree, so no second
# build): a throwaway code-signing CA and timestamp authority made here, a loopback RFC 3161 server
# made from OpenSSL's `ts`; releases unsigned, signed and timestamped, signed without timestamp;
# releases it must refuse, which leave the earlier release (or the folder named) as it was; no byte
# of a key in a release or its output; the manifest read back, checked against a schema of the
# format and against the documented exit statuses. The exe released is this build's relinked with a
# product key made here (scripts/sign-product), which the release must find in it and name; an exe
# without that key is refused. Then under Wine: the project's own signature check accepts the signed
# exe (the CA trusted in this run only) and refuses a changed copy, and one headless install runs
# with the manifest's own switches from an archive signed with that key; its uninstaller copy
# carries the same valid signature and its registration is the one the manifest names.
# ctest-cost: 250
set -euo pipefail
[ "${KRV_TARGET:-}" = windows ] || exit 77
support=$KRV_SOURCE_DIR/tests/support
. "$support/server.sh"
. "$support/boxes.sh"
. "$support/codesign_ca.sh"
. "$support/tree_state.sh"
. "$support/test_key.sh"
work=$(mktemp -d /tmp/krv-release-test.XXXXXX)
wine=$KRV_WINE_RUN
krv_wine_user
# The product's server, for the install under Wine at the end (it sets its own EXIT trap first).
served=$work/served
mkdir -p "$served/api/telecharger"
python3 "$support/make_product.py" "$served/api/telecharger/logiciel" --deps local --app "$KRV_BUILD_DIR/tools/print_args.exe"
"$KRV_SOURCE_DIR/scripts/sign-product" --new-key "$work/product-key" >/dev/null
"$KRV_SOURCE_DIR/scripts/sign-product" "$served/api/telecharger/logiciel" --key "$work/product-key/product-key.pem" >/dev/null
product_key=$work/product-key/product-key.pub.pem
krv_server_start "$work/server" --dir "$served"
tsa_pid=
trap 'krv_server_stop; [ -z "$tsa_pid" ] || kill "$tsa_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
built=$work/KRVStageForgeSetup.exe
krv_setup_with_key "$product_key" "$built"
key_id=$(python3 -c 'import sys; print(open(sys.argv[1], "rb").read()[8:16].hex())' "$served/api/telecharger/logiciel.sig")

# The manifest checker (a YAML reader and a JSON-schema validator, pinned by the lock file).
checker=$KRV_BUILD_DIR/fixtures/manifest-check
if ! cmp -s "$support/manifest_check/package-lock.json" "$checker/package-lock.json" 2>/dev/null; then
  rm -rf "$checker"
  mkdir -p "$checker"
  cp "$support/manifest_check/package.json" "$support/manifest_check/package-lock.json" "$checker/"
  (cd "$checker" && npm ci --no-audit --no-fund --silent)
fi
check_manifest() { NODE_PATH=$checker/node_modules node "$support/manifest_check/check_manifest.js" "$@"; }

# Signer, another signer (a key that is not the certificate's), a timestamp authority, all from one
# CA whose key is gone before anything is signed; and a second CA that signed none of them.
ca=$work/ca
mkdir -p "$ca" "$work/other-ca"
(cd "$ca" && krv_codesign_ca && krv_codesign_leaf "KRV" signer && krv_codesign_leaf "Quelqu'un d'autre" other &&
  krv_codesign_leaf "KRV Horodatage de test" tsa timeStamping && krv_codesign_ca_forget)
(cd "$work/other-ca" && krv_codesign_ca && krv_codesign_ca_forget)

python3 "$support/timestamp_server.py" --cert "$ca/tsa.crt" --key "$ca/tsa.key" --port-file "$work/tsa.port" \
  --log "$work/tsa.log" >"$work/tsa.err" 2>&1 &
tsa_pid=$!
for _ in $(seq 1 100); do [ -s "$work/tsa.port" ] && break; sleep 0.1; done
tsa_url="http://127.0.0.1:$(sed -n 's/^port=//p' "$work/tsa.port")"
closed_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

# release <case> <args...>: scripts/release on this build's exe into $work/<case>, its output (both
# streams) into $work/<case>.out, its exit status into $status.
release() {
  local c=$1
  shift
  status=0
  "$KRV_SOURCE_DIR/scripts/release" --exe "$built" --ca "$ca/codesign-ca.crt" --out "$work/$c" "$@" \
    >"$work/$c.out" 2>&1 || status=$?
  said_in=$work/$c.out
}
said() { grep -qF -- "$1" "$said_in" || fail "output lacks \"$1\": $(cat "$said_in")"; }
# The release folder holds the exe, a digest line that matches it and a manifest naming that digest.
complete() {
  local dir=$work/$case sum
  (cd "$dir" && sha256sum --quiet -c KRVStageForgeSetup.exe.sha256) || fail "digest file does not match the exe"
  sum=$(sha256sum "$dir/KRVStageForgeSetup.exe" | cut -d' ' -f1)
  check_manifest "$dir/KRV.StageForge.yaml" >"$work/$case.json" || fail "manifest refused"
  [ "$(manifest_field "$work/$case.json" 'm["Installers"][0]["InstallerSha256"]')" = "$sum" ] || fail "manifest digest"
}
manifest_field() { python3 -c 'import json, sys; m = json.load(open(sys.argv[1])); print(eval(sys.argv[2]))' "$1" "$2"; }

case=unsigned
release unsigned
[ "$status" = 0 ] || fail "exit status $status: $(cat "$work/$case.out")"
said "UNSIGNED"
said "ORIGIN UNCHECKED: no --product-key"
cmp -s "$built" "$work/unsigned/KRVStageForgeSetup.exe" || fail "the unsigned exe is not the built one"
complete

case=signed
KRV_SIGN_CERT=$ca/signer.crt KRV_SIGN_KEY=$ca/signer.key release signed --timestamp "$tsa_url" \
  --url "https://telechargement.example/KRVStageForgeSetup.exe" --product-key "$product_key"
signed=$work/signed/KRVStageForgeSetup.exe
[ "$status" = 0 ] || fail "exit status $status: $(cat "$work/$case.out")"
said "signed (Authenticode, SHA-256) by O = KRV, CN = KRV"
said "trusts product archives signed with key $key_id"
said "timestamped by $tsa_url"
[ "$(grep -c '^200 ' "$work/tsa.log")" = 1 ] || fail "timestamp server answers: $(cat "$work/tsa.log")"
cmp -s "$built" "$signed" && fail "the exe was not signed"
complete
[ "$(manifest_field "$work/signed.json" 'm["Installers"][0]["InstallerUrl"]')" = "https://telechargement.example/KRVStageForgeSetup.exe" ] ||
  fail "installer address not the one given"

case=without-timestamp
release without-timestamp --cert "$ca/signer.crt" --key "$ca/signer.key"
[ "$status" = 0 ] || fail "exit status $status: $(cat "$work/$case.out")"
said "NOT TIMESTAMPED: the signature stops being valid when the certificate expires ($(openssl x509 -in "$ca/signer.crt" -noout -enddate | sed 's/^notAfter=//'))"
cmp -s "$built" "$work/without-timestamp/KRVStageForgeSetup.exe" && fail "the exe was not signed"
complete

# Refused releases: a non-zero status, the reason, and the earlier release (or a folder of the
# user's) left as it was.
"$KRV_SOURCE_DIR/scripts/sign-product" --new-key "$work/other-key" >/dev/null
cp -a "$work/unsigned" "$work/earlier"
mkdir -p "$work/documents/sub"
echo "à garder" >"$work/documents/notes.txt"
earlier=$(krv_tree_state "$work/earlier"; krv_tree_state "$work/documents")
while IFS='|' read -r name args reason; do
  case="refused: $name"
  # shellcheck disable=SC2086  # the table's arguments are words
  release earlier $args
  [ "$status" != 0 ] || fail "accepted"
  said "$reason"
  [ "$(krv_tree_state "$work/earlier"; krv_tree_state "$work/documents")" = "$earlier" ] || fail "a folder was touched"
  mv "$work/earlier.out" "$work/refused-${name// /-}.out"  # kept for the key search below
done <<EOF
key of another certificate|--cert $ca/signer.crt --key $ca/other.key|signing failed
roots that are not the signer's|--cert $ca/signer.crt --key $ca/signer.key --ca $work/other-ca/codesign-ca.crt|the signed exe does not verify
timestamp server down|--cert $ca/signer.crt --key $ca/signer.key --timestamp http://127.0.0.1:$closed_port|signing failed
certificate without its key|--cert $ca/signer.crt|a signature needs both the certificate and its key
timestamp without a certificate|--timestamp $tsa_url|nothing to timestamp
address that is not https|--url http://telechargement.example/setup.exe|--url must be an https address
folder that is not a release|--out $work/documents|holds other files than a release
exe without the product key|--product-key $work/other-key/product-key.pub.pem|does not carry the product key
private key as the product key|--product-key $work/product-key/product-key.pem|--product-key must be an ECDSA P-256 public key
EOF

# No byte of either key anywhere in what the releases wrote or said: the key's DER, any line of its
# PEM text, or a PEM private-key block at all.
case=key-material
python3 - "$ca/signer.key" "$ca/other.key" "$work/product-key/product-key.pem" -- "$work"/*.out "$work"/{unsigned,signed,without-timestamp}/* \
  <<'PY' || fail "key material found"
import base64, sys
args = sys.argv[1:]
keys, files = args[:args.index("--")], args[args.index("--") + 1:]
needles = [b"PRIVATE KEY-----"]
for k in keys:
    lines = [l for l in open(k, "rb").read().splitlines() if l and not l.startswith(b"-----")]
    needles += lines
    needles.append(base64.b64decode(b"".join(lines)))
found = [f for f in files if any(n in open(f, "rb").read() for n in needles)]
print("\n".join(found), file=sys.stderr)
sys.exit(1 if found else 0)
PY

# The schema is a real check: manifests with one fault each are refused.
case=schema
while IFS='|' read -r name edit; do
  sed "$edit" "$work/signed/KRV.StageForge.yaml" >"$work/faulty.yaml"
  cmp -s "$work/faulty.yaml" "$work/signed/KRV.StageForge.yaml" && { fail "$name: the edit changed nothing"; continue; }
  check_manifest "$work/faulty.yaml" >/dev/null 2>"$work/faulty.err" && fail "$name: accepted"
done <<'EOF'
misspelled field|s/^InstallerSwitches:/InstallerSwitch:/
scope outside the list|s/^Scope: user/Scope: perUser/
return answer outside the list|s/ReturnResponse: noNetwork/ReturnResponse: networkDown/
return code 0 listed|s/InstallerReturnCode: 1$/InstallerReturnCode: 0/
digest too short|s/InstallerSha256: \(.*\).$/InstallerSha256: \1/
address not https|s|https://telechargement|http://telechargement|
one-segment identifier|s/^PackageIdentifier: .*/PackageIdentifier: KRVStageForge/
no manifest version|/^ManifestVersion:/d
location switch without its token|s/<INSTALLPATH>/dossier/
duplicate key|s/^Scope: user/Scope: user\nScope: machine/
EOF

# The return codes are the ones the deployment documentation gives, answer for answer.
case=documented-statuses
python3 - "$KRV_SOURCE_DIR" "$work/signed.json" <<'PY' || fail "manifest and documentation disagree"
import glob, json, re, sys
root, manifest = sys.argv[1], json.load(open(sys.argv[2]))
documented = {}
for doc in [root + "/README.md"] + sorted(glob.glob(root + "/docs/*.md")):
    table = False
    for line in open(doc, encoding="utf-8"):
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if cells[-1:] == ["manifest answer"]:
            table = True
        elif table and re.fullmatch(r"\d+", cells[0]):
            documented[int(cells[0])] = cells[-1]
        elif table and not line.startswith("|"):
            table = False
written = {c["InstallerReturnCode"]: c["ReturnResponse"] for c in manifest["ExpectedReturnCodes"]}
expected = {code: answer for code, answer in documented.items() if code != 0}
assert documented.get(0) == "success" and written == expected, (written, documented)
PY

# Under Wine, with the test CA (and the code-signing CA) trusted in this run's mount only.
cat "$ca/codesign-ca.crt" >>"$KRV_SERVER_BUNDLE"
krv_wine_product "$work/wine"
cp "$signed" "$exe"
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
signature() { krv_with_test_ca "$wine" "$KRV_BUILD_DIR/tools/check_signature.exe" "$(winpath "$1")" KRV | tr -d '\r'; }

case=signature-under-wine
cp "$signed" "$work/changed.exe"
python3 "$support/flip_byte.py" "$work/changed.exe" 0x1000
while IFS='|' read -r name file verdict; do
  got=$(signature "$file")
  [ "$got" = "$verdict" ] || fail "$name: $got (wanted: $verdict)"
done <<EOF
signed release|$signed|ok
signed release changed afterwards|$work/changed.exe|le fichier téléchargé a été modifié après sa signature
unsigned release|$work/unsigned/KRVStageForgeSetup.exe|le fichier téléchargé n'est pas signé
EOF

# The manifest's own switches, their tokens replaced as the package manager does.
case=headless-install
dir_w="$WP\\AppData\\Local\\Programs\\KRV Stage Forge Release"
dir_u="$P/AppData/Local/Programs/KRV Stage Forge Release"
log_w="$TEMP_W\\release-install.log"
log_u="$TEMP_U/release-install.log"
mapfile -t switches < <(python3 - "$work/signed.json" "$dir_w" "$log_w" <<'PY'
import json, shlex, sys
s = json.load(open(sys.argv[1]))["InstallerSwitches"]
line = " ".join([s["Silent"], s["InstallLocation"].replace("<INSTALLPATH>", sys.argv[2]), s["Log"].replace("<LOGPATH>", sys.argv[3])])
print("\n".join(shlex.split(line.replace("\\", "\\\\"))))
PY
)
rm -f "$log_u"
status=0
krv_with_test_ca "$wine" "$(winpath "$exe")" "${switches[@]}" 2>"$work/install.err" || status=$?
[ "$status" = 0 ] || fail "exit status $status: $(cat "$work/install.err")"
grep -q "Installation terminée" "$log_u" 2>/dev/null || fail "the log is not where the manifest's switch put it"
! grep -q "non vérifiée" "$log_u" || fail "the released exe did not check the archive's signature"
cmp -s "$signed" "$dir_u/$UNINST" || fail "the uninstaller copy is not the signed exe"
[ "$(signature "$dir_u/$UNINST")" = ok ] || fail "uninstaller copy: $(signature "$dir_u/$UNINST")"
# The registration is what the manifest's entries name, under the key its product code names.
reg_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\'$(manifest_field "$work/signed.json" 'm["AppsAndFeaturesEntries"][0]["ProductCode"]')
reg_sz() { "$wine" reg query "$reg_key" /v "$1" 2>/dev/null | tr -d '\r' | sed -n 's/^ *[^ ].* REG_SZ *//p'; }
for v in DisplayName Publisher DisplayVersion; do
  want=$(manifest_field "$work/signed.json" "m['AppsAndFeaturesEntries'][0]['$v']")
  [ "$(reg_sz "$v")" = "$want" ] || fail "$v: registered \"$(reg_sz "$v")\", manifest \"$want\""
done
[ "$(reg_sz InstallLocation)" = "$dir_w" ] || fail "InstallLocation: $(reg_sz InstallLocation)"
[[ "$(reg_sz QuietUninstallString)" == *'" -uninstall -silent' ]] || fail "QuietUninstallString: $(reg_sz QuietUninstallString)"

# A status the manifest maps is the one the exe gives: a refused switch is invalidParameter.
case=refused-switch
status=0
krv_with_test_ca "$wine" "$(winpath "$exe")" -silent -inconnu 2>/dev/null || status=$?
answer=$(manifest_field "$work/signed.json" "{c['InstallerReturnCode']: c['ReturnResponse'] for c in m['ExpectedReturnCodes']}.get($status)")
[ "$answer" = invalidParameter ] || fail "exit status $status, which the manifest maps to $answer"

# The signed uninstaller copy removes it again, as the package manager would, leaving the prefix
# to the other scenarios as it found it.
case=quiet-uninstall
status=0
"$wine" "$(winpath "$dir_u/$UNINST")" -uninstall -silent 2>"$work/uninstall.err" || status=$?
[ "$status" = 0 ] || fail "exit status $status: $(cat "$work/uninstall.err")"
[ ! -e "$dir_u" ] || fail "the installation is still there"

echo "release scenarios: $failures failure(s)"
[ "$failures" = 0 ]
