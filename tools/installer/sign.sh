#!/usr/bin/env bash
# Signs a Windows executable in place with the test code-signing certificate (Authenticode,
# SHA-256): sign.sh [--as signer|other] FILE. The certificates are made first when missing
# (tools/setup.d/80-codesign.sh); IVRA_CODESIGN_DIR names their folder.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
who=signer
if [ "${1:-}" = "--as" ]; then who=$2; shift 2; fi
[ $# -eq 1 ] || { echo "usage: sign.sh [--as signer|other] FILE" >&2; exit 2; }
file=$1
DIR=${IVRA_CODESIGN_DIR:-$ROOT/build/codesign}
export IVRA_CODESIGN_DIR=$DIR
[ -s "$DIR/$who-key.pem" ] || "$ROOT/tools/setup.d/80-codesign.sh"
certs="$DIR/$who.pem"
[ "$who" = signer ] && certs="$DIR/signer-chain.pem"
tmp="$file.signing"
rm -f "$tmp"
osslsigncode sign -certs "$certs" -key "$DIR/$who-key.pem" -h sha256 -n Ivra -i https://ivra.app/ \
  -in "$file" -out "$tmp" >/dev/null
mv -f "$tmp" "$file"
