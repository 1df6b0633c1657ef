# Sourced by scripts that sign with a throwaway code-signing CA (openssl), in the current folder:
#   krv_codesign_ca                   codesign-ca.crt and its key ca.key ("KRV Test Code Signing CA")
#   krv_codesign_leaf <name> <stem> [usage]
#                                     <stem>.crt / <stem>.key for O=<name>, CN=<name>, signed by
#                                     the CA, for code signing (usage: timeStamping for a timestamp
#                                     authority)
#   krv_codesign_ca_forget            deletes the CA's key and its leftovers
# The CA is trusted only where a test puts it (for Wine: in the bind-mounted bundle).

krv_codesign_days=30

krv_codesign_ca() {
  openssl req -x509 -newkey rsa:2048 -nodes -days "$krv_codesign_days" -sha256 -keyout ca.key -out codesign-ca.crt \
    -subj "/CN=KRV Test Code Signing CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}

krv_codesign_leaf() {
  local name=$1 stem=$2 usage=${3:-codeSigning}
  # A timestamp authority's certificate must name that single usage, marked critical.
  local eku="extendedKeyUsage=$usage"
  [ "$usage" = timeStamping ] && eku="extendedKeyUsage=critical,timeStamping"
  openssl req -newkey rsa:2048 -nodes -keyout "$stem.key" -out "$stem.csr" -subj "/O=$name/CN=$name" 2>/dev/null
  openssl x509 -req -in "$stem.csr" -CA codesign-ca.crt -CAkey ca.key -CAcreateserial -days "$krv_codesign_days" \
    -sha256 -out "$stem.crt" \
    -extfile <(printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n%s\n' "$eku") 2>/dev/null
  rm -f "$stem.csr"
}

krv_codesign_ca_forget() {
  rm -f ca.key codesign-ca.srl
}
