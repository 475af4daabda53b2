#!/usr/bin/env bash
# Signature fixtures for the signer tests, from one small program: unsigned.exe, by-signer.exe
# (the test publisher), by-other.exe (a second publisher under the same root), tampered.exe (signed
# by the test publisher, then one byte of code changed), and signer.sha256 / other.sha256 (the
# SHA-256 of each publisher certificate in DER form).
# Usage: make_signer_fixtures.sh PROGRAM OUTDIR
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
program=$1 out=$2
sign="$ROOT/tools/installer/sign.sh"
certs=${IVRA_CODESIGN_DIR:-$ROOT/build/codesign}
mkdir -p "$out"
cp "$program" "$out/unsigned.exe"
cp "$program" "$out/by-signer.exe" && "$sign" --as signer "$out/by-signer.exe"
cp "$program" "$out/by-other.exe" && "$sign" --as other "$out/by-other.exe"
cp "$out/by-signer.exe" "$out/tampered.exe"
# Inside the first section (well past the headers, which end below 4 KiB for these programs).
printf '\x90' | dd of="$out/tampered.exe" bs=1 seek=5000 conv=notrunc 2>/dev/null
for who in signer other; do
  openssl x509 -in "$certs/$who.pem" -outform DER | sha256sum | cut -d' ' -f1 > "$out/$who.sha256"
done
