#!/usr/bin/env bash
# The own profile of the built program under Wine against the stand-in (run inside
# devserver/tools/with-devserver.sh --wine), registered as rami in members-club: the Me window and
# the own-profile dialog on its card, password and permissions pages pictured in both languages
# through the dialog previews (own_profile_<page>_<lang>.png in the artefact directory; the card
# and the password as Royal, whose name is protected); then the dialog's test mode fills Royal's
# card with its fixture and saves it, in the room's desktop theme.
# Usage: own_profile_wine.sh PROGRAM ARTIFACT_DIR
set -uo pipefail
ROOT=${IVRA_SOURCE_ROOT:-$(cd "$(dirname "$0")/../.." && pwd)}
. "$ROOT/tests/wine_clients.sh" own-profile
program=$(realpath "$1")
artifacts=${2:-${IVRA_ARTIFACT_DIR:-/tmp}}
mkdir -p "$artifacts"
is_png() { [ "$(head -c 8 "$1" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ]; }
run() { # USER DATA-NAME [env...] -- [args...]
  local user=$1 name=$2; shift 2
  local login=(--user rami --mode 2 --pass club-pass --name-pass rami-pass)
  [ "$user" = Royal ] && login=(--user Royal --mode 2 --pass club-pass --name-pass royal-pass)
  local envs=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do envs+=("$1"); shift; done
  shift
  mkdir -p "$work/data-$name"
  (cd "$work" && env IVRA_DATA_DIR="$(winpath "$work/data-$name")" "${envs[@]}" timeout 60 "$ROOT/tools/wine-run.sh" \
    "$program" --server "$server" --room members-club "${login[@]}" "$@" \
    >/dev/null 2>&1)
}

for lang in en ar; do
  for page in profile profile1 profile2 profile3; do
    out="$artifacts/own_profile_${page}_${lang}.png"
    rm -f "$out"
    user=rami
    case $page in profile1 | profile2) user=Royal ;; esac
    run "$user" "$lang-$user" -- --lang "$lang" --auto-dlg 1500 "$page" "$(winpath "$out")"
    check "$page pictured in $lang" is_png "$out"
  done
done

# The card's test mode: the fixture is saved through the dialog, which reports its result.
mkdir -p "$work/tmp"
rm -f "$work/tmp/profile_test.out"
# The room has a desktop theme by now: the editor's frame takes its border colour, its page the accent.
control /__control/room/settings \
  '{"roomKey":"members-club","desktopTheme":["#F0F0F0","#1E64C8","#C8D2DC","#101010","#0A3278"]}' >/dev/null
run Royal fixture IVRA_PROFILE_TEST=profile IVRA_PROFILE_STYLE=7 IVRA_ROOM_LOG="$(winpath "$work/room.log")" -- \
  --auto-dlg 1500 profile1 "$(winpath "$work/unused.png")"
check "the fixture is saved through the dialog" grep -q '^profile-test done=1 r=1$' "$work/tmp/profile_test.out"
check "the editor takes the room theme's border and accent colours" \
  grep -q ' own-profile editor-setup frame #C8D2DC accent #1E64C8$' "$work/room.log"
# rami's card as another member sees it.
node -e '
  const [server] = process.argv.slice(1);
  (async () => {
    const log = await (await fetch(server + "/__control/requests")).json();
    const saves = log.requests.filter((r) => (r.path || r.url) === "/api/v1/room/profile" && r.method === "POST");
    process.exit(saves.length >= 1 ? 0 : 1);
  })().catch(() => process.exit(1));' "$server"
check "the stand-in received the save" test $? -eq 0

if [ "$failed" -gt 0 ]; then cat "$work/tmp/profile_test.out" 2>/dev/null; grep ' own-profile ' "$work/room.log" 2>/dev/null; fi
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
