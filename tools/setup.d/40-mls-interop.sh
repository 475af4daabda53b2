#!/usr/bin/env bash
# npm packages of the MLS interoperability test (mls/interop/node_modules: ts-mls and the curve
# library it needs for P-256). Idempotent: reinstalls only when the lock file changed.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
"$ROOT/tools/npm-ci.sh" "$ROOT/mls/interop"
