#!/usr/bin/env bash
# The lobby as a user first sees it, in English and in Arabic: Ivra.exe under Wine against the
# stand-in server with --lobby-snap, once per language, each with a data directory of its own.
# Checks that both pictures were written at the lobby's size and prints their paths.
# Usage: lobby_snapshots.sh IVRA_EXE OUT_DIR
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
exe=$1
out=$2
mkdir -p "$out"
winpath() { echo "Z:$(readlink -f "$1" | tr / '\\')"; }
for lang in en ar; do
  data="$out/lobby-data-$lang"
  rm -rf "$data" "$out/lobby_$lang.png"
  mkdir -p "$data"
  IVRA_DATA_DIR=$(winpath "$data") IVRA_TEST_TIMEOUT=60 "$ROOT/devserver/tools/with-devserver.sh" --wine \
    bash -c '"$0"/tools/wine-run.sh "$1" --server "http://127.0.0.1:$IVRA_DEVSERVER_HTTP" --lang "$2" --lobby-snap "$3"' \
    "$ROOT" "$exe" "$lang" "$(winpath "$out")\\lobby_$lang.png" >/dev/null
  size=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]) if d[:8]==b"\x89PNG\r\n\x1a\n" else "none")' "$out/lobby_$lang.png" 2>/dev/null || echo none)
  case "$size" in
    800x*|832x*|900x*|1000x*) echo "lobby snapshot ($lang, $size): $out/lobby_$lang.png" ;;
    *) echo "lobby snapshot ($lang) missing or not a lobby-sized PNG: $size" >&2; exit 1 ;;
  esac
done
