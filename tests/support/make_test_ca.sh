#!/usr/bin/env bash
# Makes a throwaway certificate authority for the loopback HTTPS server, in the folder given:
#   ca.crt                     the test CA (trust it through SSL_CERT_FILE=ca.crt); its key is
#                              deleted once the server certificate is signed
#   server.crt / server.key    127.0.0.1 and localhost, signed by the test CA
#   untrusted.crt / .key       the same names, self-signed: every client must refuse it
#   bundle.crt                 the host's CA bundle plus the test CA (bind-mounted for Wine)
# Nothing here is ever committed or added to the machine's trust store.
set -euo pipefail
dir=${1:?usage: make_test_ca.sh <folder>}
mkdir -p "$dir"
cd "$dir"

# Wine's certificate check matches the host name against DNS entries only, so the address is
# listed both as an IP and as a DNS name.
names="subjectAltName=IP:127.0.0.1,DNS:127.0.0.1,DNS:localhost"
# P-256 keys: made in a few milliseconds, where an RSA key took a third of a second of CPU, three
# for each server a test starts.
days=30

# Wine's certificate check refuses a P-256 signature whose r or s is shorter than 32 bytes (one
# in about 128 signatures; WinHTTP then fails the handshake, 12157), where Windows takes it:
# certificates so signed are made again.
short_signature() {  # short_signature <certificate>: r or s below 32 bytes
  local at
  at=$(openssl asn1parse -in "$1" | tail -n1 | cut -d: -f1)
  openssl asn1parse -in "$1" -strparse "$at" | awk -F: '/INTEGER/ && length($NF) < 64 {short = 1} END {exit !short}'
}
for _ in $(seq 1 20); do
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days "$days" -sha256 \
    -keyout ca.key -out ca.crt -subj "/CN=KRV Test CA (loopback only)" \
    -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null

  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout server.key -out server.csr \
    -subj "/CN=127.0.0.1" 2>/dev/null
  openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days "$days" -sha256 \
    -out server.crt \
    -extfile <(printf '%s\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n' "$names") \
    2>/dev/null
  rm -f server.csr ca.srl ca.key

  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days "$days" -sha256 \
    -keyout untrusted.key -out untrusted.crt -subj "/CN=127.0.0.1" \
    -addext "$names" -addext "extendedKeyUsage=serverAuth" 2>/dev/null
  short_signature ca.crt || short_signature server.crt || short_signature untrusted.crt || break
done

host_bundle=/etc/ssl/certs/ca-certificates.crt
{ [ -f "$host_bundle" ] && cat "$host_bundle"; cat ca.crt; } > bundle.crt
