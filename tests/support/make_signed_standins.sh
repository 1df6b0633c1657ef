#!/usr/bin/env bash
# Signs copies of a Windows program the way the runtime bootstrap's tests need them, in <folder>:
#   codesign-ca.crt      a throwaway code-signing CA (its key deleted at the end)
#   good.exe             signed by a certificate named "Microsoft Corporation" from that CA
#   other-signer.exe     signed by "Quelqu'un d'autre" from that CA
#   self-signed.exe      signed by a self-signed "Microsoft Corporation" (no trusted root)
#   tampered.exe         good.exe with one byte changed after signing
#   unsigned.exe         the program as built
# The CA is trusted only where a test puts it (for Wine: in the bind-mounted bundle).
set -euo pipefail
program=${1:?usage: make_signed_standins.sh <program.exe> <folder>}
dir=${2:?usage: make_signed_standins.sh <program.exe> <folder>}
mkdir -p "$dir"
cd "$dir"
days=30
openssl req -x509 -newkey rsa:2048 -nodes -days "$days" -sha256 -keyout ca.key -out codesign-ca.crt \
  -subj "/CN=KRV Test Code Signing CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
leaf() {
  openssl req -newkey rsa:2048 -nodes -keyout "$2.key" -out "$2.csr" -subj "/O=$1/CN=$1" 2>/dev/null
  openssl x509 -req -in "$2.csr" -CA codesign-ca.crt -CAkey ca.key -CAcreateserial -days "$days" -sha256 \
    -out "$2.crt" \
    -extfile <(printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n') 2>/dev/null
}
leaf "Microsoft Corporation" ms
leaf "Quelqu'un d'autre" other
openssl req -x509 -newkey rsa:2048 -nodes -days "$days" -sha256 -keyout self.key -out self.crt \
  -subj "/O=Microsoft Corporation/CN=Microsoft Corporation" -addext "extendedKeyUsage=codeSigning" 2>/dev/null
cp "$program" unsigned.exe
osslsigncode sign -certs ms.crt -key ms.key -in unsigned.exe -out good.exe >/dev/null
osslsigncode sign -certs other.crt -key other.key -in unsigned.exe -out other-signer.exe >/dev/null
osslsigncode sign -certs self.crt -key self.key -in unsigned.exe -out self-signed.exe >/dev/null
cp good.exe tampered.exe
# One byte in the code, well inside the signed part of the file.
python3 -c "
import sys
with open('tampered.exe', 'r+b') as f:
    f.seek(0x1000); b = f.read(1); f.seek(0x1000); f.write(bytes([b[0] ^ 0xFF]))"
rm -f ca.key ms.key other.key self.key ./*.csr codesign-ca.srl
