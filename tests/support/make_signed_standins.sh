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
support=$(cd "$(dirname "$0")" && pwd)
. "$support/codesign_ca.sh"
program=$(realpath "$program")
mkdir -p "$dir"
cd "$dir"
krv_codesign_ca
krv_codesign_leaf "Microsoft Corporation" ms
krv_codesign_leaf "Quelqu'un d'autre" other
openssl req -x509 -newkey rsa:2048 -nodes -days "$krv_codesign_days" -sha256 -keyout self.key -out self.crt \
  -subj "/O=Microsoft Corporation/CN=Microsoft Corporation" -addext "extendedKeyUsage=codeSigning" 2>/dev/null
cp "$program" unsigned.exe
osslsigncode sign -certs ms.crt -key ms.key -in unsigned.exe -out good.exe >/dev/null
osslsigncode sign -certs other.crt -key other.key -in unsigned.exe -out other-signer.exe >/dev/null
osslsigncode sign -certs self.crt -key self.key -in unsigned.exe -out self-signed.exe >/dev/null
cp good.exe tampered.exe
# One byte in the code, well inside the signed part of the file.
python3 "$support/flip_byte.py" tampered.exe 0x1000
krv_codesign_ca_forget
rm -f ms.key other.key self.key
