#!/usr/bin/env bash
# Makes the stand-in server's test PKI in the given folder (default: build/devserver-tls), once:
#   ca.pem / ca-key.pem            the test root; trusted by the client only through IVRA_TEST_CA_FILE
#   server.pem / server-key.pem    leaf for 127.0.0.1, ::1 and localhost, signed by the test root
#   wronghost.pem / wronghost-key.pem  leaf signed by the test root for another name only
#   other-ca.pem, untrusted.pem / untrusted-key.pem  a second root and a leaf for 127.0.0.1 it signed
# Remade when a file is missing or a certificate expires within 30 days.
set -euo pipefail
DIR=${1:-$(cd "$(dirname "$0")/../.." && pwd)/build/devserver-tls}
mkdir -p "$DIR"
cd "$DIR"

fresh() { [ -s "$1" ] && openssl x509 -in "$1" -noout -checkend 2592000 >/dev/null 2>&1; }
if fresh ca.pem && fresh server.pem && fresh wronghost.pem && fresh untrusted.pem && fresh other-ca.pem \
   && [ -s server-key.pem ] && [ -s wronghost-key.pem ] && [ -s untrusted-key.pem ]; then
  exit 0
fi

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$1" 2>/dev/null; }
root() { # name subject
  key "$tmp/$1-key.pem"
  openssl req -x509 -new -key "$tmp/$1-key.pem" -sha256 -days 3650 -subj "$2" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -out "$tmp/$1.pem" 2>/dev/null
}
leaf() { # name ca san
  key "$tmp/$1-key.pem"
  openssl req -new -key "$tmp/$1-key.pem" -subj "/CN=$1" -out "$tmp/$1.csr" 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' "$3" > "$tmp/$1.ext"
  openssl x509 -req -in "$tmp/$1.csr" -CA "$tmp/$2.pem" -CAkey "$tmp/$2-key.pem" -CAcreateserial \
    -days 825 -sha256 -extfile "$tmp/$1.ext" -out "$tmp/$1.pem" 2>/dev/null
}
root ca "/CN=Ivra Devserver Test Root"
root other-ca "/CN=Ivra Devserver Other Root"
leaf server ca "IP:127.0.0.1,IP:::1,DNS:localhost"
leaf wronghost ca "DNS:wrong.invalid"
leaf untrusted other-ca "IP:127.0.0.1,DNS:localhost"
for f in ca ca-key other-ca server server-key wronghost wronghost-key untrusted untrusted-key; do
  install -m 0644 "$tmp/$f.pem" "$DIR/$f.pem"
done
chmod 0600 "$DIR"/*-key.pem
