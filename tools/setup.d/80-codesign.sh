#!/usr/bin/env bash
# The test code-signing PKI that the win32 build signs Ivra.exe and its installer with, made once in
# build/codesign (outside git; IVRA_CODESIGN_DIR names another folder):
#   root.pem / root-key.pem        the test root; installed in no trust store
#   signer.pem / signer-key.pem    the publisher certificate the build signs with (code signing)
#   signer-chain.pem               signer and root, as osslsigncode takes them
#   other.pem / other-key.pem      a second publisher under the same root, for signer-mismatch tests
# Remade when a file is missing or a certificate expires within 30 days.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
DIR=${IVRA_CODESIGN_DIR:-$ROOT/build/codesign}
mkdir -p "$DIR"
cd "$DIR"

fresh() { [ -s "$1" ] && openssl x509 -in "$1" -noout -checkend 2592000 >/dev/null 2>&1; }
if fresh root.pem && fresh signer.pem && fresh other.pem && [ -s signer-chain.pem ] \
   && [ -s signer-key.pem ] && [ -s other-key.pem ]; then
  exit 0
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
key() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1" 2>/dev/null; }
key "$tmp/root-key.pem"
openssl req -x509 -new -key "$tmp/root-key.pem" -sha256 -days 3650 -subj "/CN=Ivra Test Code Signing Root" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -out "$tmp/root.pem" 2>/dev/null
publisher() { # name subject
  key "$tmp/$1-key.pem"
  openssl req -new -key "$tmp/$1-key.pem" -subj "$2" -out "$tmp/$1.csr" 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' > "$tmp/$1.ext"
  openssl x509 -req -in "$tmp/$1.csr" -CA "$tmp/root.pem" -CAkey "$tmp/root-key.pem" -CAcreateserial \
    -days 825 -sha256 -extfile "$tmp/$1.ext" -out "$tmp/$1.pem" 2>/dev/null
}
publisher signer "/CN=Ivra Test Publisher/O=Ivra"
publisher other "/CN=Ivra Other Publisher/O=Other"
cat "$tmp/signer.pem" "$tmp/root.pem" > "$tmp/signer-chain.pem"
for f in root root-key signer signer-key signer-chain other other-key; do
  install -m 0644 "$tmp/$f.pem" "$DIR/$f.pem"
done
chmod 0600 "$DIR"/*-key.pem
