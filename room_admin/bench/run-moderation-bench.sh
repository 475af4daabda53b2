#!/usr/bin/env bash
# Builds the three-window moderation test and runs it under Wine against the stand-in server; its
# BENCH lines give the time from a moderator's confirm of a ban and of a mute to the target's
# window (goal 200 ms).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
cd "$ROOT"
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target moderation_three_clients_wine_test >/dev/null
exec devserver/tools/with-devserver.sh --wine tools/wine-run.sh \
  build/win32/room_admin/moderation_three_clients_wine_test.exe
