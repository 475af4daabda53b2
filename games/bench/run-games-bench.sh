#!/bin/sh
# Gifts and games benchmark (medians of five runs) against the native tree's pack and page server.
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
export IVRA_PAGE_SERVER="${IVRA_PAGE_SERVER:-$root/build/native/browser/browser_page_server}"
export IVRA_PACK="${IVRA_PACK:-$root/build/native/assets/pack.bin}"
exec node "$root/games/bench/games_bench.mjs"
